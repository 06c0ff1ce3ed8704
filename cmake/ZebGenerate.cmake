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
# An argument it does not know stops configuring, named. With a
# multi-config generator and the plugin or protoc built in the tree, the
# files go into <OUT_DIR>/<configuration>.
#
# The programs run on the build machine: protobuf::protoc and
# zeb::protoc-gen-zeb, or those that ZEB_PROTOC_EXECUTABLE and
# ZEB_PLUGIN_EXECUTABLE name. A cross build, whose targets' programs run on
# the target alone, needs the variables, and finds them on the build
# machine's PATH where they are not set; a protoc that is a file must be of
# the release of the protobuf built against. Expects the variable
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

# The release of protobuf::libprotobuf that its headers say ("36.0",
# "3.21.12"), for a protobuf that comes without a version variable: one
# built in the same tree, whose version is its own folder's.
function(_zeb_protobuf_header_version out)
  _zeb_protobuf_proto_dir(dir)
  file(STRINGS "${dir}/google/protobuf/stubs/common.h" line
       REGEX "^#define GOOGLE_PROTOBUF_VERSION [0-9]+")
  string(REGEX REPLACE ".* ([0-9]+)$" "\\1" number "${line}")
  math(EXPR major "${number} / 1000000")
  math(EXPR minor "${number} / 1000 % 1000")
  math(EXPR patch "${number} % 1000")
  # From 22 on, releases are named without the major version of the C++
  # library (7.36.0 is 36.0), as protoc --version names them.
  if(major EQUAL 3)
    set(${out} 3.${minor}.${patch} PARENT_SCOPE)
  else()
    set(${out} ${minor}.${patch} PARENT_SCOPE)
  endif()
endfunction()

# _zeb_check_protoc(<protoc> <variable> <version>): a protoc that is a file
# must be of the release the generated code builds against, which refuses
# the code of any other (protobuf's own #error, long after configuring).
function(_zeb_check_protoc protoc variable version)
  # Named as protoc --version names releases: 36.0 (36.0.0 in protobuf's
  # CMake package), 3.21.12.
  string(REGEX REPLACE "^(3\\.[0-9]+\\.[0-9]+|[0-9]+\\.[0-9]+)(\\.[0-9]+)*$" "\\1"
         version "${version}")
  execute_process(COMMAND ${protoc} --version OUTPUT_VARIABLE said
                  ERROR_VARIABLE said RESULT_VARIABLE failed)
  if(NOT failed AND said MATCHES "libprotoc ([0-9]+(\\.[0-9]+)+)")
    set(protoc_version ${CMAKE_MATCH_1})
    if(protoc_version VERSION_EQUAL version)
      return()
    endif()
    set(found "is protoc ${protoc_version}")
  else()
    string(STRIP "${said}" said)
    set(found "does not say its release (--version: ${said})")
  endif()
  message(FATAL_ERROR "zeb_generate_cpp: the protoc it runs, ${protoc} "
    "(${variable}), ${found}, and the code it writes builds against protobuf "
    "${version}, which takes the code of its own release only: set "
    "ZEB_PROTOC_EXECUTABLE to a protoc ${version} of the build machine "
    "(-DZEB_PROTOC_EXECUTABLE=<path>)")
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

# _zeb_config_dir(<out> <dir> <programs...>): the folder generated files go
# into, made. A multi-config generator (Ninja Multi-Config) builds each
# program of the tree (the plugin, and protoc where protobuf is built in the
# tree) once for each configuration, and a command runs its
# configuration's: one folder per configuration, where a command runs such
# a target among <programs>, keeps each configuration's files up to date
# against its own programs, so that building one, then another, then the
# first again generates nothing the third time. Programs that are files
# are the same for every configuration, and so is one folder. CMake takes
# $<CONFIG> in a command's outputs and dependency file from 3.21 on; before,
# the configurations share one folder.
function(_zeb_config_dir out dir)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(per_config OFF)
  foreach(program IN LISTS ARGN)
    if(TARGET ${program})
      set(per_config ON)
    endif()
  endforeach()
  if(multi_config AND per_config AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.21)
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      file(MAKE_DIRECTORY ${dir}/${config})
    endforeach()
    set(${out} ${dir}/$<CONFIG> PARENT_SCOPE)
  else()
    file(MAKE_DIRECTORY ${dir})
    set(${out} ${dir} PARENT_SCOPE)
  endif()
endfunction()

# The schema's own C++ code, generated once per build tree. zeb_generate_cpp
# takes from it what protoc needs, in any folder: protobuf's targets and this
# folder's variables may not be seen there (a parent project's, of the
# project taken in with add_subdirectory).
function(_zeb_option_library)
  _zeb_protobuf_proto_dir(protobuf_dir)
  _zeb_program(protoc ZEB_PROTOC_EXECUTABLE protoc protobuf::protoc)
  _zeb_config_dir(out ${CMAKE_CURRENT_BINARY_DIR}/zeb_option_gen ${protoc})
  if(DEFINED protobuf_VERSION)
    set(version ${protobuf_VERSION})
  elseif(DEFINED Protobuf_VERSION)
    set(version ${Protobuf_VERSION})
  else()
    _zeb_protobuf_header_version(version)
  endif()
  # One built in the tree is of the same sources.
  if(NOT TARGET ${protoc})
    set(variable protobuf::protoc)
    if(ZEB_PROTOC_EXECUTABLE)
      set(variable ZEB_PROTOC_EXECUTABLE)
    endif()
    _zeb_check_protoc(${protoc} ${variable} ${version})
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
  set(options STANDALONE MESSAGES)
  set(one_value TARGET OUT_DIR EXPORT_MACRO)
  set(lists PROTOS IMPORT_DIRS)
  cmake_parse_arguments(ZEB "${options}" "${one_value}" "${lists}" ${ARGN})
  # A misspelt keyword would otherwise be dropped, or taken as a value of
  # the keyword before it, and the build fail far from it.
  set(known ${one_value} ${lists} ${options})
  list(JOIN known ", " known)
  if(ZEB_UNPARSED_ARGUMENTS)
    list(JOIN ZEB_UNPARSED_ARGUMENTS ", " unknown)
    message(FATAL_ERROR "zeb_generate_cpp: unknown argument ${unknown} "
      "(known: ${known})")
  endif()
  if(ZEB_KEYWORDS_MISSING_VALUES)
    list(JOIN ZEB_KEYWORDS_MISSING_VALUES ", " empty)
    message(FATAL_ERROR "zeb_generate_cpp: ${empty} without a value")
  endif()
  # A value written like a keyword (IMPORT_DIR, OUTDIR) that names no file.
  foreach(list IN LISTS lists)
    foreach(value IN LISTS ZEB_${list})
      if(value MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT EXISTS
         "${CMAKE_CURRENT_SOURCE_DIR}/${value}")
        message(FATAL_ERROR "zeb_generate_cpp: unknown argument ${value}, "
          "taken as one of ${list} and no file there (known: ${known})")
      endif()
    endforeach()
  endforeach()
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
  _zeb_config_dir(ZEB_OUT_DIR ${ZEB_OUT_DIR} ${plugin} ${protoc})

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
      # protoc's dependency file names the run's outputs in name order, and
      # Ninja takes it for the command's only where it names the command's
      # first output first: protoc's own files come first.
      if(ZEB_MESSAGES)
        list(PREPEND outputs ${messages})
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
