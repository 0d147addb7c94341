# The item editor plug-in is reached only through its exported functions: no file of the host, the
# stand-ins or the shared libraries includes a header of the plug-in ("Orlenta/..."). What both sides
# use lives in source/common. Only the plug-in itself and its own tests and benchmarks include it.
#
#   cmake -DNV_ROOT=<source tree> -P cmake/CheckPluginIncludes.cmake
# Prints every offending line and fails when there is one.
if(NOT NV_ROOT)
  message(FATAL_ERROR "NV_ROOT is not set")
endif()

set(allowed "^(source/Orlenta|tests/Orlenta|bench/orlenta)/")
file(GLOB_RECURSE files RELATIVE ${NV_ROOT} LIST_DIRECTORIES false
  ${NV_ROOT}/source/* ${NV_ROOT}/tests/* ${NV_ROOT}/bench/*)
set(offending "")
foreach(f IN LISTS files)
  if(f MATCHES "${allowed}" OR NOT f MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inl)$")
    continue()
  endif()
  file(STRINGS ${NV_ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][ \t]*Orlenta/")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND offending "${f}: ${line}")
  endforeach()
endforeach()

if(offending)
  list(JOIN offending "\n  " text)
  message(FATAL_ERROR "Files outside the item editor plug-in include its headers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "No file outside the item editor plug-in includes its headers (${count} files looked at).")
