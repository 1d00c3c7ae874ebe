# FreeType and Expat for Windows, built from Debian's source packages (windows/fetch-debian-sources unpacks them
# into TESSEL_DEBIAN_SOURCES) with this build's toolchain, as static libraries: tessel_freetype and tessel_expat.
# Each is built once per build folder and again only when its sources change.
include(ExternalProject)

set(TESSEL_DEBIAN_SOURCES "" CACHE PATH "the folder the Debian source packages are unpacked in")

# tessel_debian_source(<variable> <package>): the unpacked source folder of <package>.
function(tessel_debian_source variable package)
  file(GLOB found LIST_DIRECTORIES true ${TESSEL_DEBIAN_SOURCES}/${package}-*)
  list(FILTER found EXCLUDE REGEX "\\.(dsc|tar\\..*|asc)$")
  if(NOT found)
    message(FATAL_ERROR "No source of ${package} in '${TESSEL_DEBIAN_SOURCES}': run windows/fetch-debian-sources")
  endif()
  list(GET found 0 folder)
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()

set(deps_prefix ${CMAKE_BINARY_DIR}/deps)
set(deps_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${deps_prefix}
  -DBUILD_SHARED_LIBS=OFF)

tessel_debian_source(freetype_source freetype)
ExternalProject_Add(freetype_build
  SOURCE_DIR ${freetype_source}
  CMAKE_ARGS ${deps_args}
    -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON
    -DFT_DISABLE_BROTLI=ON
  BUILD_BYPRODUCTS ${deps_prefix}/lib/libfreetype.a)

tessel_debian_source(expat_source expat)
ExternalProject_Add(expat_build
  SOURCE_DIR ${expat_source}/expat
  CMAKE_ARGS ${deps_args}
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_MSVC_STATIC_CRT=OFF
    # Debian's security patches test XML_DTD as a number, which its CMake build defines empty; skins use no DTD.
    -DEXPAT_DTD=OFF
  BUILD_BYPRODUCTS ${deps_prefix}/lib/libexpat.a)

file(MAKE_DIRECTORY ${deps_prefix}/include/freetype2)
add_library(tessel_freetype STATIC IMPORTED)
set_target_properties(tessel_freetype PROPERTIES IMPORTED_LOCATION ${deps_prefix}/lib/libfreetype.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include/freetype2)
add_dependencies(tessel_freetype freetype_build)

add_library(tessel_expat STATIC IMPORTED)
set_target_properties(tessel_expat PROPERTIES IMPORTED_LOCATION ${deps_prefix}/lib/libexpat.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
add_dependencies(tessel_expat expat_build)
