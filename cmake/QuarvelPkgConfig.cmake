# SPDX-License-Identifier: BSD-2-Clause
# Run by cmake --install: writes the pkg-config file for the prefix being
# installed to, with plain paths (no "..", "./" or doubled slashes), the
# directories below the prefix as ${prefix}/... so that a host may override
# prefix alone. The Libs.private are what libquarvel.a needs beyond itself:
# the C++ runtime, and the threads, maths and dlopen of the C library.
cmake_path(SET QUARVEL_PC_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" QUARVEL_PC_PREFIX "${QUARVEL_PC_PREFIX}")
foreach(dir QUARVEL_PC_LIBDIR QUARVEL_PC_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    cmake_path(SET ${dir} NORMALIZE "${${dir}}")
  else()
    cmake_path(SET ${dir} NORMALIZE "./${${dir}}")
    set(${dir} "\${prefix}/${${dir}}")
  endif()
  string(REGEX REPLACE "(.)/$" "\\1" ${dir} "${${dir}}")
  string(REGEX REPLACE "^\\\${prefix}/\\.?$" "\${prefix}" ${dir} "${${dir}}")
endforeach()
configure_file("${QUARVEL_PC_TEMPLATE}" "${QUARVEL_PC_OUTPUT}" @ONLY)
