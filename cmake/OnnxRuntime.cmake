# Puts the verified ONNX Runtime library beside the quorvane executable. The
# program loads it at run time and never links it, so a build without it still
# works, with the neural tier reporting its absence.
option(QUORVANE_FETCH_ORT "Fetch and verify libonnxruntime.so.1 beside the program" ON)

if(QUORVANE_FETCH_ORT)
  set(QUORVANE_ORT_LIBRARY ${PROJECT_BINARY_DIR}/libonnxruntime.so.1)
  # No DEPENDS: the script runs only when the library is missing, and the
  # script verifies the checksum of whatever it places.
  add_custom_command(
    OUTPUT ${QUORVANE_ORT_LIBRARY}
    COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/fetch-onnxruntime.sh ${PROJECT_BINARY_DIR}
    COMMENT "Placing the verified libonnxruntime.so.1 beside quorvane"
    VERBATIM)
  add_custom_target(onnxruntime_library ALL DEPENDS ${QUORVANE_ORT_LIBRARY})
endif()
