# `cmake --install` lays out the program folder of the build (build/<preset>/bin) under the prefix:
#
#   <prefix>/lib/norvale/          the program folder: the executables, the shared libraries, the
#                                  plug-ins and stand-ins (every target the build puts into the
#                                  program folder), config/, images/ and AllUserDocumentFiles/
#   <prefix>/bin/norvale           a link to the program (the program finds its folder through it)
#   <prefix>/share/applications/norvale.desktop                the desktop's application menu entry
#   <prefix>/share/icons/hicolor/64x64/apps/norvale.png         its icon
#
# Every RUNPATH is $ORIGIN, in the build as in the installed folder, so the folder may be moved.
# Included last from the top-level CMakeLists.txt, when every module has defined its targets.

# Every target defined in `dir` and below.
function(nv_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    nv_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The program folder's targets: executables and libraries whose output is the program folder.
nv_targets_below(${CMAKE_SOURCE_DIR} nv_all_targets)
set(NV_PROGRAM_TARGETS)
foreach(t ${nv_all_targets})
  get_target_property(type ${t} TYPE)
  get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
  if(excluded)
    continue()
  endif()
  if(type STREQUAL "EXECUTABLE")
    get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    get_target_property(out ${t} LIBRARY_OUTPUT_DIRECTORY)
  else()
    continue()
  endif()
  if(out STREQUAL NV_BIN_DIR)
    list(APPEND NV_PROGRAM_TARGETS ${t})
  endif()
endforeach()

# Their libraries sit beside them: the RUNPATH is $ORIGIN alone, in the build's program folder as
# in the installed one (no rewriting at install, and no padding that would leave empty entries,
# which name the current folder).
set_target_properties(${NV_PROGRAM_TARGETS} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")

install(TARGETS ${NV_PROGRAM_TARGETS}
  RUNTIME DESTINATION ${NV_INSTALL_DIR}
  LIBRARY DESTINATION ${NV_INSTALL_DIR})

# What the program ships beside its executables, as the build laid it out (with the generated
# template databases).
install(DIRECTORY ${NV_BIN_DIR}/config ${NV_BIN_DIR}/images ${NV_BIN_DIR}/AllUserDocumentFiles
  DESTINATION ${NV_INSTALL_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/resources/images/about.png
  DESTINATION share/icons/hicolor/64x64/apps RENAME norvale.png)

# The link and the desktop entry name the program by the prefix given at install time
# (`cmake --install <build> --prefix <prefix>`); DESTDIR, for packaging, is not part of it.
install(CODE "
  set(nv_program \"\${CMAKE_INSTALL_PREFIX}/${NV_INSTALL_DIR}/Norvale\")
  set(nv_entry \"${CMAKE_BINARY_DIR}/install/norvale.desktop\")
  file(WRITE \"\${nv_entry}\" \"[Desktop Entry]
Type=Application
Name=Norvale
GenericName=Scale shop manager
Comment=Items, labels and transfers for the shop's weighing scales
Exec=\${nv_program}
Icon=norvale
Terminal=false
Categories=Office;
\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE FILES \"\${nv_entry}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK \"../${NV_INSTALL_DIR}/Norvale\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/norvale\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/norvale -> ../${NV_INSTALL_DIR}/Norvale\")
")

# The install test (main/app/InstallTest.cpp) installs the whole program folder: it runs once all of it is built.
# It checks that each of the program folder's targets was installed (by file name, ':'-separated).
if(TARGET main_tests)
  add_dependencies(main_tests ${NV_PROGRAM_TARGETS} nv_resources)
  set(nv_program_files)
  foreach(t ${NV_PROGRAM_TARGETS})
    list(APPEND nv_program_files "$<TARGET_FILE_NAME:${t}>")
  endforeach()
  list(JOIN nv_program_files ":" nv_program_files)
  target_compile_definitions(main_tests PRIVATE "NV_PROGRAM_FILES=\"${nv_program_files}\"")
endif()
