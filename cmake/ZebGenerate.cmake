# zeb_generate_cpp(TARGET <tgt> PROTOS <files...> [IMPORT_DIRS <dirs...>]
#                  [OUT_DIR <dir>] [EXPORT_MACRO <macro>]
#                  [STANDALONE [MESSAGES]])
#
# Runs protoc once per proto with --cpp_out and --zeb_out into the same
# directory (insertions only reach files written in the same run), adds the
# generated sources and their directory to <tgt>, and links the option
# schema's code (zeb::option), which every generated .pb.cc needs, and
# protobuf with it. EXPORT_MACRO is --cpp_out's dllexport_decl: the
# generated classes, protoc's and every one of the plugin's, are declared
# with it, for a shared library built with hidden visibility or a DLL.
#
# With STANDALONE, protoc runs the plugin alone, which writes
# <base>.zeb.pb.h/.zeb.pb.cc of its own, and the messages' C++ (<base>.pb.h,
# <base>.pb.cc) comes from the caller: protobuf_generate(LANGUAGE cpp) or a
# rule of the caller's, with its folder on <tgt>'s include path. EXPORT_MACRO
# is then the plugin's dllexport_decl, for the plugin's classes
# alone. With STANDALONE MESSAGES the same protoc run writes the messages'
# C++ too, beside the own files, and EXPORT_MACRO declares both.
#
# The programs run on the build machine: protobuf::protoc and
# zeb::protoc-gen-zeb, or those that ZEB_PROTOC_EXECUTABLE and
# ZEB_PLUGIN_EXECUTABLE name. A cross build, whose targets' programs run on
# the target alone, needs the variables, and finds them on the build
# machine's PATH where they are not set. Expects the variable
# ZEB_OPTION_PROTO_DIR (the folder of zeb_option.proto) where zeb::option is
# not yet made.

# Depfiles are given as absolute paths, and the paths in them mean the same
# whichever folder a generator resolves them from.
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()

# The folder of protobuf's own protos (descriptor.proto and the rest) of the
# protobuf built against, for protoc's import path: a protoc finds its own
# only beside its binary, and those may be another release's.
function(_zeb_protobuf_proto_dir out)
  get_target_property(dirs protobuf::libprotobuf INTERFACE_INCLUDE_DIRECTORIES)
  list(APPEND dirs ${Protobuf_INCLUDE_DIRS} ${protobuf_INCLUDE_DIRS})
  foreach(dir IN LISTS dirs)
    string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
    if(NOT dir MATCHES "\\$<" AND EXISTS "${dir}/google/protobuf/descriptor.proto")
      set(${out} ${dir} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "zeb_generate_cpp: protobuf's include folders (${dirs}) "
    "hold no google/protobuf/descriptor.proto, which zeb_option.proto imports")
endfunction()

# _zeb_program(<out> <variable> <name> <target>): what a custom command of
# any folder runs as <name>: the program that <variable> names, where it is
# set; else, cross-building, the program <name> on the build machine's PATH
# (a cross build's <target> runs on the target alone), kept in <variable>;
# else <target>, as its name where the build makes it (a dependency then),
# or as its file where it is imported (an imported target is seen only
# below the folder that imported it).
function(_zeb_program out variable name target)
  if(NOT ${variable} AND CMAKE_CROSSCOMPILING)
    # Not below the toolchain's root: the build machine's programs.
    find_program(${variable} ${name} NO_DEFAULT_PATH PATHS ENV PATH
                 NO_CMAKE_FIND_ROOT_PATH
                 DOC "${name} of the build machine, which zeb_generate_cpp runs")
    if(NOT ${variable})
      message(FATAL_ERROR "A cross build runs the build machine's protoc and "
        "protoc-gen-zeb, and there is no ${name} on PATH: set "
        "ZEB_PROTOC_EXECUTABLE to the build machine's protoc, of the protobuf "
        "release built against, and ZEB_PLUGIN_EXECUTABLE to its "
        "protoc-gen-zeb (-D<variable>=<path>), or put them on PATH")
    endif()
  endif()
  if(${variable})
    set(${out} ${${variable}} PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zeb_generate_cpp: there is no ${target} to run as "
      "${name}: set ${variable} (-D${variable}=<path>)")
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    get_target_property(location ${target} LOCATION)
    set(${out} ${location} PARENT_SCOPE)
  else()
    set(${out} ${target} PARENT_SCOPE)
  endif()
endfunction()

# The schema's own C++ code, generated once per build tree. zeb_generate_cpp
# takes from it what protoc needs, in any folder: protobuf's targets and this
# folder's variables may not be seen there (a parent project's, of the
# project taken in with add_subdirectory).
function(_zeb_option_library)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/zeb_option_gen)
  file(MAKE_DIRECTORY ${out})
  _zeb_protobuf_proto_dir(protobuf_dir)
  _zeb_program(protoc ZEB_PROTOC_EXECUTABLE protoc protobuf::protoc)
  if(DEFINED protobuf_VERSION)
    set(version ${protobuf_VERSION})
  else()
    set(version ${Protobuf_VERSION})
  endif()
  add_custom_command(
    OUTPUT ${out}/zeb_option.pb.cc ${out}/zeb_option.pb.h
    COMMAND ${protoc} --cpp_out=${out} -I${ZEB_OPTION_PROTO_DIR}
            -I${protobuf_dir} ${ZEB_OPTION_PROTO_DIR}/zeb_option.proto
    DEPENDS ${ZEB_OPTION_PROTO_DIR}/zeb_option.proto ${protoc}
    COMMENT "Generating zeb_option.pb.cc"
    VERBATIM)
  add_library(zeb_option_schema STATIC ${out}/zeb_option.pb.cc)
  target_include_directories(zeb_option_schema PUBLIC ${out})
  target_link_libraries(zeb_option_schema PUBLIC protobuf::libprotobuf)
  set_target_properties(zeb_option_schema PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    ZEB_PROTOC "${protoc}"
    ZEB_IMPORT_DIRS "${ZEB_OPTION_PROTO_DIR};${protobuf_dir}"
    ZEB_PROTOBUF_VERSION "${version}")
  add_library(zeb::option ALIAS zeb_option_schema)
endfunction()

function(zeb_generate_cpp)
  cmake_parse_arguments(ZEB "STANDALONE;MESSAGES" "TARGET;OUT_DIR;EXPORT_MACRO"
                        "PROTOS;IMPORT_DIRS" ${ARGN})
  if(NOT ZEB_TARGET OR NOT ZEB_PROTOS)
    message(FATAL_ERROR "zeb_generate_cpp: TARGET and PROTOS are required")
  endif()
  if(ZEB_MESSAGES AND NOT ZEB_STANDALONE)
    message(FATAL_ERROR "zeb_generate_cpp: MESSAGES goes with STANDALONE; "
      "without it the messages' C++ is always written")
  endif()
  if(NOT ZEB_OUT_DIR)
    set(ZEB_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/zeb_gen/${ZEB_TARGET})
  endif()
  get_filename_component(ZEB_OUT_DIR ${ZEB_OUT_DIR} ABSOLUTE
                         BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  file(MAKE_DIRECTORY ${ZEB_OUT_DIR})

  if(NOT TARGET zeb::option)
    _zeb_option_library()
  endif()
  get_target_property(protoc zeb::option ZEB_PROTOC)
  get_target_property(schema_dirs zeb::option ZEB_IMPORT_DIRS)
  get_target_property(protoc_version zeb::option ZEB_PROTOBUF_VERSION)
  # Rebuilding the plugin regenerates: an in-tree plugin is a target to
  # depend on, any other a file.
  _zeb_program(plugin ZEB_PLUGIN_EXECUTABLE protoc-gen-zeb zeb::protoc-gen-zeb)
  set(plugin_file ${plugin})
  if(TARGET ${plugin})
    set(plugin_file $<TARGET_FILE:${plugin}>)
  endif()

  set(import_dirs)
  set(import_args)
  foreach(dir IN LISTS ZEB_IMPORT_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND import_dirs ${dir})
    list(APPEND import_args -I${dir})
  endforeach()
  foreach(dir IN LISTS schema_dirs)
    list(APPEND import_args -I${dir})
  endforeach()

  # protoc before 3.15 reads proto3 optional fields only when asked to.
  set(protoc_flags)
  if(protoc_version VERSION_LESS 3.15)
    list(APPEND protoc_flags --experimental_allow_proto3_optional)
  endif()

  set(cpp_out ${ZEB_OUT_DIR})
  if(ZEB_EXPORT_MACRO)
    set(cpp_out dllexport_decl=${ZEB_EXPORT_MACRO}:${ZEB_OUT_DIR})
  endif()
  # Standalone, the plugin's own classes take the macro of protoc's header
  # where protoc's files are written in the same run.
  set(zeb_opt standalone)
  if(ZEB_EXPORT_MACRO AND NOT ZEB_MESSAGES)
    set(zeb_opt standalone,dllexport_decl=${ZEB_EXPORT_MACRO})
  endif()

  set(sources)
  foreach(proto IN LISTS ZEB_PROTOS)
    get_filename_component(proto ${proto} ABSOLUTE)
    # protoc names its outputs after the proto's path below its import dir.
    set(rel)
    foreach(dir IN LISTS import_dirs)
      file(RELATIVE_PATH candidate ${dir} ${proto})
      if(NOT candidate MATCHES "^\\.\\./")
        set(rel ${candidate})
        break()
      endif()
    endforeach()
    set(extra_import)
    if(NOT rel)
      get_filename_component(proto_dir ${proto} DIRECTORY)
      get_filename_component(rel ${proto} NAME)
      set(extra_import -I${proto_dir})
    endif()
    string(REGEX REPLACE "\\.(protodevel|proto)$" "" base ${rel})

    # protoc lists the imports it read, so touching one regenerates too,
    # where the generator reads depfiles: Ninja, and Makefiles from CMake
    # 3.20 on (other generators from 3.21).
    set(depfile ${ZEB_OUT_DIR}/${base}.pb.d)
    set(messages ${ZEB_OUT_DIR}/${base}.pb.cc ${ZEB_OUT_DIR}/${base}.pb.h)
    set(outputs ${messages})
    set(out_args --cpp_out=${cpp_out} --zeb_out=${ZEB_OUT_DIR})
    if(ZEB_STANDALONE)
      set(depfile ${ZEB_OUT_DIR}/${base}.zeb.pb.d)
      set(outputs ${ZEB_OUT_DIR}/${base}.zeb.pb.cc ${ZEB_OUT_DIR}/${base}.zeb.pb.h)
      set(out_args --zeb_out=${zeb_opt}:${ZEB_OUT_DIR})
      if(ZEB_MESSAGES)
        list(APPEND outputs ${messages})
        list(PREPEND out_args --cpp_out=${cpp_out})
      endif()
    endif()
    set(depfile_args)
    if(CMAKE_GENERATOR MATCHES "Ninja" OR CMAKE_VERSION VERSION_GREATER_EQUAL 3.21
       OR (CMAKE_GENERATOR MATCHES "Makefiles" AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.20))
      set(depfile_args DEPFILE ${depfile})
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${protoc}
              --plugin=protoc-gen-zeb=${plugin_file}
              --dependency_out=${depfile} ${protoc_flags}
              ${out_args}
              ${extra_import} ${import_args} ${proto}
      DEPENDS ${proto} ${plugin} ${protoc}
      ${depfile_args}
      COMMENT "protoc-gen-zeb: ${rel}"
      VERBATIM)
    list(APPEND sources ${outputs})
  endforeach()

  target_sources(${ZEB_TARGET} PRIVATE ${sources})
  target_include_directories(${ZEB_TARGET} PUBLIC ${ZEB_OUT_DIR})
  # As target_link_libraries(PUBLIC) would, but without taking a side in its
  # plain or keyword signature, which a target may use only one of.
  # zeb::option brings protobuf, whose own targets a parent project of this
  # one may not see.
  set_property(TARGET ${ZEB_TARGET} APPEND PROPERTY LINK_LIBRARIES zeb::option)
  set_property(TARGET ${ZEB_TARGET} APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES zeb::option)
endfunction()
