# Installs the build tree into a fresh prefix, then builds and runs a C host against the
# installed files with the flags that pkg-config gives for them.
#   BUILD_DIR, WORK_DIR, PROBE_SOURCE, COMPILER, COMPILER_FLAGS (may be empty), LIBDIR
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/vellamore3d/vellamore3d.h ${LIBDIR}/pkgconfig/vellamore3d.pc)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# Only the installed file may answer for vellamore3d.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run(pkg-config --modversion vellamore3d)
string(STRIP "${run_output}" version)
if(NOT version STREQUAL "4.3")
  message(FATAL_ERROR "pkg-config version '${version}', want 4.3")
endif()
run(pkg-config --cflags --libs vellamore3d)
separate_arguments(flags UNIX_COMMAND "${run_output}")
string(FIND "${run_output}" "-I${prefix}/include" include_at)
if(include_at LESS 0)
  message(FATAL_ERROR "pkg-config flags '${run_output}' do not name ${prefix}/include")
endif()

separate_arguments(extra UNIX_COMMAND "${COMPILER_FLAGS}")
run(${COMPILER} -std=c99 -Wall -Wextra -Werror ${extra} ${PROBE_SOURCE} -o ${WORK_DIR}/probe
    ${flags})
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run(${WORK_DIR}/probe)
