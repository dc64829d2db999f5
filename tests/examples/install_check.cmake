# Installs the build tree into a fresh prefix, then builds and runs a C host against the
# installed files with the flags that pkg-config gives for them, on the installed HRTF data
# file that pkg-config names and on one the installed writer writes.
#   BUILD_DIR, WORK_DIR, PROBE_SOURCE, COMPILER, COMPILER_FLAGS (may be empty), LIBDIR,
#   BINDIR, DATADIR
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
foreach(installed include/vellamore3d/vellamore3d.h ${LIBDIR}/pkgconfig/vellamore3d.pc
                  ${BINDIR}/vm3d-hrtf-writer)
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

# The built-in data file: installed in the package's data folder, under the name that
# pkg-config gives a host.
run(pkg-config --variable=hrtf_file vellamore3d)
string(STRIP "${run_output}" hrtf_file)
get_filename_component(hrtf_dir "${hrtf_file}" DIRECTORY)
if(NOT hrtf_dir STREQUAL "${prefix}/${DATADIR}/vellamore3d" OR NOT EXISTS "${hrtf_file}")
  message(FATAL_ERROR
    "pkg-config hrtf_file '${hrtf_file}' is no file in ${prefix}/${DATADIR}/vellamore3d")
endif()

# The installed writer writes a small set that a host loads too.
set(written ${WORK_DIR}/written.bin)
run(${prefix}/${BINDIR}/vm3d-hrtf-writer -o ${written} --entry 16000:64 --azimuth-step 30
    --elevation-step 30)

separate_arguments(extra UNIX_COMMAND "${COMPILER_FLAGS}")
run(${COMPILER} -std=c99 -Wall -Wextra -Werror ${extra} ${PROBE_SOURCE} -o ${WORK_DIR}/probe
    ${flags})
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
# The rates that the built-in file is documented to hold, each loaded without resampling.
run(${WORK_DIR}/probe ${hrtf_file} 16000 22050 32000 44100 48000 88200 96000)
run(${WORK_DIR}/probe ${written} 16000)
