# Installs what a host builds against: the shared library, the public header and a
# pkg-config file, so that `pkg-config --cflags --libs vellamore3d` finds them; beside them
# the built-in HRTF data file, whose path the pkg-config variable hrtf_file gives, and the
# data file writer.
include(GNUInstallDirs)

# The package version is the engine's version, read from where it is defined.
file(STRINGS ${CMAKE_SOURCE_DIR}/engine/hrtf/version.cpp version_lines
  REGEX "#define ENGINE_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*" "\\1" version_major "${version_lines}")
string(REGEX REPLACE ".*MINOR ([0-9]+).*" "\\1" version_minor "${version_lines}")
set(VM3D_VERSION "${version_major}.${version_minor}")

# The header is the library's PUBLIC_HEADER.
install(TARGETS vellamore3d
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vellamore3d)
install(TARGETS vm3d_hrtf_writer_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The data file as the build wrote it; its name stays, the pkg-config file names it.
get_filename_component(VM3D_HRTF_FILE_NAME ${VM3D_DEFAULT_HRTF} NAME)
install(FILES ${VM3D_DEFAULT_HRTF} DESTINATION ${CMAKE_INSTALL_DATADIR}/vellamore3d)

# The pkg-config file is written when installing, so that its prefix is the one of the
# install (`cmake --install build --prefix DIR` included); relative directories are kept
# under ${prefix}.
foreach(kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VM3D_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    # escaped twice: it passes through the install script's own set()
    set(VM3D_PC_${kind} "\\\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(VM3D_PC_FILE ${CMAKE_BINARY_DIR}/vellamore3d.pc)
install(CODE "
  set(VM3D_VERSION \"${VM3D_VERSION}\")
  set(VM3D_PC_LIBDIR \"${VM3D_PC_LIBDIR}\")
  set(VM3D_PC_INCLUDEDIR \"${VM3D_PC_INCLUDEDIR}\")
  set(VM3D_PC_DATADIR \"${VM3D_PC_DATADIR}\")
  set(VM3D_HRTF_FILE_NAME \"${VM3D_HRTF_FILE_NAME}\")
  set(VM3D_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/vellamore3d.pc.in\" \"${VM3D_PC_FILE}\" @ONLY)")
install(FILES ${VM3D_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The install, checked as a host sees it: install into a fresh prefix, compile a small C
# program with the flags pkg-config gives, and run it against the installed library.
set(probe_flags "$<$<BOOL:${VM3D_SANITIZE}>:-fsanitize=address,undefined>")
string(APPEND probe_flags "$<$<BOOL:${VM3D_TSAN}>:-fsanitize=thread>")
add_test(NAME install_pkg_config
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DWORK_DIR=${CMAKE_BINARY_DIR}/install-check
    -DPROBE_SOURCE=${CMAKE_SOURCE_DIR}/tests/examples/install_probe.c
    -DCOMPILER=${CMAKE_C_COMPILER}
    "-DCOMPILER_FLAGS=${probe_flags}"
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DDATADIR=${CMAKE_INSTALL_DATADIR}
    -P ${CMAKE_SOURCE_DIR}/tests/examples/install_check.cmake)
