# Puts the verified ONNX Runtime library beside the quorvane executable. The
# program loads it at run time and never links it, so a build without it still
# works, with the neural tier reporting its absence.
option(QUORVANE_FETCH_ORT "Fetch and verify libonnxruntime.so.1 beside the program" ON)

if(QUORVANE_FETCH_ORT AND WIN32)
  # The Windows build loads onnxruntime.dll, a DirectML build, which loads
  # DirectML.dll from the same directory.
  set(QUORVANE_ORT_LIBRARY ${PROJECT_BINARY_DIR}/onnxruntime.dll)
  add_custom_command(
    OUTPUT ${QUORVANE_ORT_LIBRARY} ${PROJECT_BINARY_DIR}/DirectML.dll
    COMMAND ${CMAKE_COMMAND} -E env QUORVANE_WINDOWS_DEPS=${QUORVANE_WINDOWS_DEPS}
            bash ${PROJECT_SOURCE_DIR}/scripts/setup-windows-deps.sh --place ${PROJECT_BINARY_DIR}
    COMMENT "Placing the verified onnxruntime.dll and DirectML.dll beside quorvane.exe"
    VERBATIM)
  add_custom_target(onnxruntime_library ALL DEPENDS ${QUORVANE_ORT_LIBRARY})
elseif(QUORVANE_FETCH_ORT)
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
