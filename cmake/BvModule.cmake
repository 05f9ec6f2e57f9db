# Sources are globbed so a new module file needs no edit here.

function(bv_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.c ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/${dir})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/${dir})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tests/<dir>/test_<name>.cpp becomes the executable <dir>_<name>. It runs
# under CMAKE_CROSSCOMPILING_EMULATOR (the Xvfb wrapper, where set) unless
# it is named in BV_PLAIN_TESTS: window-free logic needs no display.
function(bv_test dir name lib)
  set(exe ${dir}_${name})
  add_executable(${exe} ${CMAKE_SOURCE_DIR}/tests/${dir}/test_${name}.cpp)
  target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main
                        Threads::Threads)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE
    BV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(exe IN_LIST BV_PLAIN_TESTS)
    set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR "")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES TIMEOUT 600)
endfunction()

# Every tests/<dir>/test_*.cpp as a program.
function(bv_tests dir lib)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" base ${base})
    bv_test(${dir} ${base} "${lib}")
  endforeach()
endfunction()

# fuzz/fuzz_<name>.cpp links the library named on its first line:
#   // fuzz-link: bv_db
# and replays fuzz/corpus/<name>/ as a regression test.
function(bv_fuzzers)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src ${fuzzers})
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "fuzz_" "" short ${base})
    file(STRINGS ${src} linkline LIMIT_COUNT 1 REGEX "fuzz-link:")
    string(REGEX REPLACE ".*fuzz-link:[ ]*" "" libs "${linkline}")
    separate_arguments(libs)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${libs})
    target_link_options(${base} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${short})
    if(EXISTS ${corpus})
      add_test(NAME fuzz_${short} COMMAND ${base} -runs=0 ${corpus})
    else()
      add_test(NAME fuzz_${short} COMMAND ${base} -runs=2000 -seed=1)
    endif()
    set_tests_properties(fuzz_${short} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# bench/bench_<name>.cpp links the library named on its first line:
#   // bench-link: bv_db
function(bv_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(src ${benches})
    get_filename_component(base ${src} NAME_WE)
    file(STRINGS ${src} linkline LIMIT_COUNT 1 REGEX "bench-link:")
    string(REGEX REPLACE ".*bench-link:[ ]*" "" libs "${linkline}")
    separate_arguments(libs)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${libs} benchmark::benchmark)
    # The null doubles of the window ports are the tests' own.
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endforeach()
endfunction()

# Links every object of a static library with only the libraries it names,
# so that a reference to a higher library fails the build. A plain static
# link pulls in only the objects a program needs and can hide one.
function(bv_link_check name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/linkcheck_main.c)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main(void) { return 0; }\n")
  endif()
  add_executable(linkcheck_${name} ${main})
  target_link_libraries(linkcheck_${name} PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()
