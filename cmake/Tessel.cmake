# Build helpers shared by every folder.

set(TESSEL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(TESSEL_KM_INCLUDE ${TESSEL_ROOT}/platform/km/include ${TESSEL_ROOT}/platform/include)
set(TESSEL_UM_INCLUDE ${TESSEL_ROOT}/platform/um/include ${TESSEL_ROOT}/platform/include)

# Programs and libraries for this machine link with mold: the same images as the system linker in a fraction of
# its time, which counts here, where each of many test programs links large static libraries with debug information.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_link_options(-fuse-ld=mold)
endif()

# Kernel-mode code: no exceptions, no RTTI, the kernel headers only. What links it (tests, hosts) is built with
# RTTI but calls into classes that carry no type information, so the sanitizer's vptr check is off there too.
function(tessel_kernel_target target)
  # Narrowing in kernel code is spelled out where the value is known to fit (both compilers, same rule).
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -Wconversion -Wno-sign-conversion)
  target_compile_options(${target} INTERFACE -fno-sanitize=vptr)
  target_include_directories(${target} PUBLIC ${TESSEL_KM_INCLUDE})
endfunction()

# tessel_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|e2e ...] [TIMEOUT s])
# Builds one GoogleTest program and registers each of its tests with ctest.
function(tessel_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tessel_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# tessel_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
function(tessel_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(benchmarks ${name})
endfunction()

# tessel_add_fuzz(<name> SOURCES ... [LIBS ...]): a libFuzzer program, built only in the fuzz preset
# (clang) as part of the target `fuzzers`; `make fuzz` runs each one briefly.
if(TESSEL_FUZZ)
  add_custom_target(fuzzers)
endif()
function(tessel_add_fuzz name)
  if(NOT TESSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

# tessel_add_driver(<name> SOURCES ...): a kernel-mode driver image, the stand-in's ".sys": a shared library
# that the Plug and Play manager loads; its kernel services come from the program that hosts it. Like a real
# image it exports only its entry, so it binds its own code and data to itself and shares no symbol with
# another image (the loader would otherwise keep an image that defines a unique symbol, such as an inline
# GUID, in memory after its unload, and the next load would find the driver's globals as they were left).
function(tessel_add_driver name)
  cmake_parse_arguments(D "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${D_SOURCES})
  tessel_kernel_target(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".sys"
    LINK_DEPENDS ${TESSEL_ROOT}/cmake/DriverImage.exports)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${TESSEL_ROOT}/cmake/DriverImage.exports")
endfunction()

# tessel_driver_host(<target> [EXPORTS glob...]): a program that loads drivers carries the kernel services and the
# USBD library whole, as the system's kernel and usbd.sys export them, and exports the kernel API (and the extra
# globs given) to the driver images it loads.
set(TESSEL_KERNEL_API_SYMBOLS Ks* Io* Iof* Ke* Kf* Ex* Mm* Ob* Obf* Rtl* Zw* Po* Ps* Usbd* USBD_* Dbg* KmCheckPagedCode
  _ZN6tessel3seh*)
function(tessel_driver_host target)
  cmake_parse_arguments(H "" "" "EXPORTS" ${ARGN})
  foreach(symbol ${TESSEL_KERNEL_API_SYMBOLS} ${H_EXPORTS})
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
  endforeach()
  target_link_libraries(${target} PRIVATE tessel_pnp tessel_ks tessel_km tessel_km_usb)
  target_link_options(${target} PRIVATE
    "LINKER:--whole-archive" $<TARGET_FILE:tessel_pnp> $<TARGET_FILE:tessel_ks> $<TARGET_FILE:tessel_km>
    $<TARGET_FILE:tessel_km_usb> "LINKER:--no-whole-archive")
endfunction()
