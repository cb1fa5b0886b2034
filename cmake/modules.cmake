# vesk3_module(NAME folder [FOLDER folder] SOURCES ... DEPENDS ...)
# Builds the folder as a static library whose headers are reachable as
# "folder/header.hpp" only by targets that link it: the include root is a
# directory that holds nothing but a link to this one folder. FOLDER names
# the folder where it is not the module's name, for a folder that holds more
# than one module. The module and its sources are recorded, so that the
# sanitized and fuzzing builds are made from the same lists.
function(vesk3_module)
  cmake_parse_arguments(M "" "NAME;FOLDER" "SOURCES;DEPENDS" ${ARGN})
  if(NOT M_FOLDER)
    set(M_FOLDER ${M_NAME})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include_roots/${M_NAME})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${M_FOLDER} SYMBOLIC)
  add_library(vesk3_${M_NAME} STATIC ${M_SOURCES})
  set_property(TARGET vesk3_${M_NAME} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${VESK3_LTO})
  target_compile_options(vesk3_${M_NAME} PRIVATE ${VESK3_PRODUCT_OPTIMISATION})
  target_include_directories(vesk3_${M_NAME} PUBLIC ${root})
  target_link_libraries(vesk3_${M_NAME} PUBLIC ${M_DEPENDS})

  list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY VESK3_MODULES ${M_NAME})
  set_property(GLOBAL PROPERTY VESK3_MODULE_SOURCES_${M_NAME} ${M_SOURCES})
endfunction()

# Every source of the given modules (all of them when none is named), and
# the include roots that reach every header of the product.
function(vesk3_product_sources out)
  get_property(modules GLOBAL PROPERTY VESK3_MODULES)
  if(ARGN)
    set(modules ${ARGN})
  endif()
  set(sources)
  foreach(module ${modules})
    get_property(module_sources GLOBAL PROPERTY VESK3_MODULE_SOURCES_${module})
    list(APPEND sources ${module_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(vesk3_product_include_roots out)
  get_property(modules GLOBAL PROPERTY VESK3_MODULES)
  list(TRANSFORM modules PREPEND ${CMAKE_BINARY_DIR}/include_roots/)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()
