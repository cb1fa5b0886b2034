# vesk3_module(NAME folder SOURCES ... DEPENDS ...)
# Builds the folder as a static library whose headers are reachable as
# "folder/header.hpp" only by targets that link it: the include root is a
# directory that holds nothing but a link to this one folder.
function(vesk3_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include_roots/${M_NAME})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${M_NAME} SYMBOLIC)
  add_library(vesk3_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(vesk3_${M_NAME} PUBLIC ${root})
  target_link_libraries(vesk3_${M_NAME} PUBLIC ${M_DEPENDS})
endfunction()
