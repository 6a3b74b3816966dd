# quorvane_platform_sources(target): platform code lives in pairs of files,
# name_posix.cpp and name_windows.cpp. A folder lists the POSIX half; on
# Windows this swaps every such source of the target for its Windows half.
function(quorvane_platform_sources target)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(TRANSFORM sources REPLACE "_posix\\.cpp$" "_windows.cpp")
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()
