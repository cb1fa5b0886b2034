# cmake -P check_portable_includes.cmake STAMP LAYERS FILE...: fails, naming
# each offending line, when a file includes a header that is not the C++
# standard library's (the system's headers end in .h: unistd.h, termios.h,
# windows.h) nor one of the portable LAYERS' (comma-separated: core,screen,...,
# each named "layer/header.hpp"), such as one of posix/ or windows/. Writes
# STAMP when all is well, so the build runs it again only when a file changes.
cmake_minimum_required(VERSION 3.25)
set(stamp ${CMAKE_ARGV3})
string(REPLACE "," ";" portable_layers "${CMAKE_ARGV4}")
set(offences)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 5 ${last})
  set(file ${CMAKE_ARGV${index}})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "<([^>]+)>")
      if(CMAKE_MATCH_1 MATCHES "\\.h$")
        list(APPEND offences "${file}: ${line}")
      endif()
    elseif(line MATCHES "\"([^/\"]+)/[^\"]+\"")
      if(NOT CMAKE_MATCH_1 IN_LIST portable_layers)
        list(APPEND offences "${file}: ${line}")
      endif()
    else()  # a header in no folder is none of the layers'
      list(APPEND offences "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n  " offences)
  message(FATAL_ERROR "Only the operating-system layer may include these:\n  ${offences}")
endif()
file(TOUCH ${stamp})
