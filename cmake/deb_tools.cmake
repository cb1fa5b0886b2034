# What makes the Debian package right, read when a build is configured
# (cmake/packaging.cmake) and again when cpack makes the package
# (cmake/cpack_project.cmake), since the tools may come or go in between.
# dpkg-shlibdeps names the libraries the program links with the least
# version of each it needs, and CPack picks the programs to ask it about with
# `file`; without them CPack would write a package whose Depends carry no
# versions, which installs on an older Debian where the program cannot start.

# program, the Debian package that brings it
set(VESK3_DEB_TOOLS
  dpkg-shlibdeps dpkg-dev
  file           file
)

# Sets RESULT to the message that names what is missing, or to "" when all is there.
function(vesk3_deb_tools_lacking result)
  set(tools ${VESK3_DEB_TOOLS})
  set(programs)
  set(packages)
  while(tools)
    list(POP_FRONT tools program package)
    find_program(tool_${program} ${program} NO_CACHE)
    if(NOT tool_${program})
      list(APPEND programs ${program})
      list(APPEND packages ${package})
    endif()
  endwhile()
  if(NOT programs)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  list(JOIN programs " and " programs)
  list(JOIN packages " " packages)
  string(CONCAT message
         "vesk3: the Debian package needs ${programs} to name the versions of the libraries it depends on. "
         "As root:\n  apt-get install --no-install-recommends ${packages}")
  set(${result} "${message}" PARENT_SCOPE)
endfunction()
