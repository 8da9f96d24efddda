# SPDX-License-Identifier: BSD-2-Clause
# The Python module (python/quarvel), installed beside the library: with
# everything else when QUARVEL_PYTHON is ON, else only when asked for with
# `cmake --install BUILD --component python`. The installed module records
# the path of the library installed with it (quarvel/_location.py), so that
# it loads that one without LD_LIBRARY_PATH or QUARVEL_LIBRARY.
option(QUARVEL_PYTHON "Install the Python module with the library" OFF)
# Debian's own interpreter reads lib/python3/dist-packages below /usr; for
# another prefix or interpreter give its site directory, e.g.
# -DQUARVEL_PYTHON_SITEDIR=$(python3 -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
set(QUARVEL_PYTHON_SITEDIR lib/python3/dist-packages
  CACHE STRING "Where the Python module is installed (relative: below the prefix)")
if(QUARVEL_PYTHON)
  set(QUARVEL_PYTHON_ALL "")
else()
  set(QUARVEL_PYTHON_ALL EXCLUDE_FROM_ALL)
endif()
install(DIRECTORY python/quarvel DESTINATION ${QUARVEL_PYTHON_SITEDIR} COMPONENT python ${QUARVEL_PYTHON_ALL}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
# Written at install time: the prefix may be given to `cmake --install`.
install(CODE "
  set(site \"${QUARVEL_PYTHON_SITEDIR}\")
  if(NOT IS_ABSOLUTE \"\${site}\")
    set(site \"\${CMAKE_INSTALL_PREFIX}/\${site}\")
  endif()
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  if(NOT IS_ABSOLUTE \"\${libdir}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/\${libdir}\")
  endif()
  message(STATUS \"Installing: \$ENV{DESTDIR}\${site}/quarvel/_location.py\")
  file(WRITE \"\$ENV{DESTDIR}\${site}/quarvel/_location.py\"
    \"# Written by cmake --install: the library installed with this module.\\nLIBRARY = \\\"\${libdir}/$<TARGET_SONAME_FILE_NAME:quarvel>\\\"\\n\")
" COMPONENT python ${QUARVEL_PYTHON_ALL})
