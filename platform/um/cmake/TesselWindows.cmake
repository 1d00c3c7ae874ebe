# Build helpers for Windows modules on the stand-in: libraries and programs under their Windows file names, and
# the resources compiled into them.

# Every folder builds into it, so it is known everywhere.
set(TESSEL_SYSTEM_DIRECTORY ${CMAKE_BINARY_DIR}/bin CACHE INTERNAL "the stand-in's system directory")

# tessel_windows_library(<target> NAME <file.dll> [VERSION_FILE <file>]): the shared library <target> is built
# as <file.dll> in the system directory, where LoadLibrary finds it by that name.
function(tessel_windows_library target)
  cmake_parse_arguments(W "" "NAME;VERSION_FILE" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${W_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${TESSEL_SYSTEM_DIRECTORY})
  if(W_VERSION_FILE)
    tessel_add_resource(${target} 1 VERSION ${W_VERSION_FILE})
  endif()
endfunction()

# tessel_module_definition(<target> <file.def>): the shared library <target> exports exactly the names in the
# EXPORTS section of the module-definition file the Windows linker reads; the GNU linker gets them as a version
# script generated from it.
function(tessel_module_definition target def)
  get_filename_component(def ${def} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(STRINGS ${def} lines)
  set(in_exports FALSE)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ";.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^EXPORTS")
      set(in_exports TRUE)
    elseif(line MATCHES "^(LIBRARY|NAME|SECTIONS|HEAPSIZE|STACKSIZE|VERSION)")
      set(in_exports FALSE)
    elseif(in_exports)
      string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
      string(APPEND names "    ${name};\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  file(WRITE ${script} "{\n  global:\n${names}  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
endfunction()

# tessel_windows_program(<target> NAME <file.exe> [VERSION_FILE <file>] [MACHINE x86]): the program <target>
# is built as <file.exe> in the system directory, where CreateProcess and ShellExecute find it by that name.
# MACHINE x86 makes it a 32-bit program (see tessel_mark_32bit).
function(tessel_windows_program target)
  cmake_parse_arguments(W "" "NAME;VERSION_FILE;MACHINE" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${W_NAME}
    RUNTIME_OUTPUT_DIRECTORY ${TESSEL_SYSTEM_DIRECTORY})
  if(W_VERSION_FILE)
    tessel_add_resource(${target} 1 VERSION ${W_VERSION_FILE})
  endif()
  if(W_MACHINE STREQUAL "x86")
    tessel_mark_32bit(${target})
  elseif(W_MACHINE)
    message(FATAL_ERROR "tessel_windows_program: unknown MACHINE ${W_MACHINE}")
  endif()
endfunction()

# tessel_mark_32bit(<target>): the program (or test) <target> runs as a 32-bit process: on a 64-bit machine
# under WOW64, with the 32-bit registry view. The stand-in's form of the machine field of a Windows image
# header is an exported marker that the stand-in reads.
function(tessel_mark_32bit target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_machine.cpp)
  file(WRITE ${file}
    "// Generated: ${target} is a 32-bit program (IMAGE_FILE_MACHINE_I386).\n"
    "extern \"C\" __attribute__((visibility(\"default\"), used)) const unsigned short TesselImageMachine = 0x014C;\n")
  target_sources(${target} PRIVATE ${file})
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=TesselImageMachine")
endfunction()

# tessel_add_resource(<target> <name> <type> <file>): compiles <file> into the resource table of the program or
# library <target>, found by FindResourceW(module, name, type). Name and type are numbers or text; type VERSION
# compiles a version text (see platform/um/src/ResourceFormat.h), STRINGTABLE "id text" lines for LoadStringW,
# and any other type (RCDATA, or a name such as VOSKXML) keeps the file's bytes.
function(tessel_add_resource target name type file)
  get_filename_component(file ${file} ABSOLUTE)
  set_property(TARGET ${target} APPEND PROPERTY TESSEL_RESOURCES ${name} ${type} ${file})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(table ${dir}/resources.bin)
  get_target_property(started ${target} TESSEL_RESOURCE_TABLE)
  if(NOT started)
    set_target_properties(${target} PROPERTIES TESSEL_RESOURCE_TABLE ${table})
    file(GENERATE OUTPUT ${dir}/manifest.txt
      CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},TESSEL_RESOURCES>,\n>\n")
    add_custom_command(OUTPUT ${table}
      COMMAND tessel_rc ${table} ${dir}/manifest.txt
      DEPENDS tessel_rc ${dir}/manifest.txt ${file}
      COMMENT "Compiling the resources of ${target}")
    file(WRITE ${dir}/resources.cpp
      "// Generated: the resource table of ${target}.\n"
      "__asm__(\".pushsection tessel_rsrc,\\\"a\\\",@progbits\\n.balign 16\\n.incbin \\\"${table}\\\"\\n.popsection\\n\");\n")
    set_source_files_properties(${dir}/resources.cpp PROPERTIES OBJECT_DEPENDS ${table})
    target_sources(${target} PRIVATE ${dir}/resources.cpp)
  else()
    add_custom_command(OUTPUT ${table} APPEND DEPENDS ${file})
  endif()
endfunction()
