# zeb_generate_cpp(TARGET <tgt> PROTOS <files...> [IMPORT_DIRS <dirs...>]
#                  [OUT_DIR <dir>] [EXPORT_MACRO <macro>] [STANDALONE])
#
# Runs protoc once per proto with --cpp_out and --zeb_out into the same
# directory (insertions only reach files written in the same run), adds the
# generated sources and their directory to <tgt>, and links the option
# schema's code, which every generated .pb.cc needs. EXPORT_MACRO is
# --cpp_out's dllexport_decl: the generated classes, protoc's and the
# plugin's service classes, are declared with it, for a shared library built
# with hidden visibility.
#
# With STANDALONE, protoc runs the plugin alone, which writes
# <base>.zeb.pb.h/.zeb.pb.cc of its own, and the messages' C++ (<base>.pb.h,
# <base>.pb.cc) comes from the caller: protobuf_generate(LANGUAGE cpp) or a
# rule of the caller's, with its folder on <tgt>'s include path. EXPORT_MACRO
# is then the plugin's dllexport_decl, for the plugin's service classes
# alone. Expects the targets
# zeb::protoc-gen-zeb and protobuf::protoc and the variable
# ZEB_OPTION_PROTO_DIR (the folder of zeb_option.proto).

# The schema's own C++ code, generated once per build tree.
function(_zeb_option_library)
  set(out ${CMAKE_BINARY_DIR}/zeb_option_gen)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/zeb_option.pb.cc ${out}/zeb_option.pb.h
    COMMAND protobuf::protoc --cpp_out=${out} -I${ZEB_OPTION_PROTO_DIR}
            ${ZEB_OPTION_PROTO_DIR}/zeb_option.proto
    DEPENDS ${ZEB_OPTION_PROTO_DIR}/zeb_option.proto protobuf::protoc
    COMMENT "Generating zeb_option.pb.cc"
    VERBATIM)
  add_library(zeb_option_schema STATIC ${out}/zeb_option.pb.cc)
  target_include_directories(zeb_option_schema PUBLIC ${out})
  target_link_libraries(zeb_option_schema PUBLIC protobuf::libprotobuf)
  set_target_properties(zeb_option_schema PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(zeb::option ALIAS zeb_option_schema)
endfunction()

function(zeb_generate_cpp)
  cmake_parse_arguments(ZEB "STANDALONE" "TARGET;OUT_DIR;EXPORT_MACRO"
                        "PROTOS;IMPORT_DIRS" ${ARGN})
  if(NOT ZEB_TARGET OR NOT ZEB_PROTOS)
    message(FATAL_ERROR "zeb_generate_cpp: TARGET and PROTOS are required")
  endif()
  if(NOT ZEB_OUT_DIR)
    set(ZEB_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/zeb_gen/${ZEB_TARGET})
  endif()
  get_filename_component(ZEB_OUT_DIR ${ZEB_OUT_DIR} ABSOLUTE
                         BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  file(MAKE_DIRECTORY ${ZEB_OUT_DIR})

  set(import_dirs)
  set(import_args)
  foreach(dir IN LISTS ZEB_IMPORT_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND import_dirs ${dir})
    list(APPEND import_args -I${dir})
  endforeach()
  list(APPEND import_args -I${ZEB_OPTION_PROTO_DIR})

  if(NOT TARGET zeb::option)
    _zeb_option_library()
  endif()

  # Rebuilding the plugin regenerates: an in-tree plugin is a target to
  # depend on, an installed one a file.
  get_target_property(plugin_dep zeb::protoc-gen-zeb ALIASED_TARGET)
  if(NOT plugin_dep)
    set(plugin_dep $<TARGET_FILE:zeb::protoc-gen-zeb>)
  endif()
  get_target_property(protoc_dep protobuf::protoc IMPORTED_LOCATION)
  if(NOT protoc_dep)
    set(protoc_dep $<TARGET_FILE:protobuf::protoc>)
  endif()

  # protoc before 3.15 reads proto3 optional fields only when asked to.
  set(protoc_flags)
  if(DEFINED protobuf_VERSION)
    set(protoc_version ${protobuf_VERSION})
  else()
    set(protoc_version ${Protobuf_VERSION})
  endif()
  if(protoc_version VERSION_LESS 3.15)
    list(APPEND protoc_flags --experimental_allow_proto3_optional)
  endif()

  set(cpp_out ${ZEB_OUT_DIR})
  if(ZEB_EXPORT_MACRO)
    set(cpp_out dllexport_decl=${ZEB_EXPORT_MACRO}:${ZEB_OUT_DIR})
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

    # protoc lists the imports it read, so touching one regenerates too.
    set(depfile ${ZEB_OUT_DIR}/${base}.pb.d)
    set(outputs ${ZEB_OUT_DIR}/${base}.pb.cc ${ZEB_OUT_DIR}/${base}.pb.h)
    set(out_args --cpp_out=${cpp_out} --zeb_out=${ZEB_OUT_DIR})
    if(ZEB_STANDALONE)
      set(depfile ${ZEB_OUT_DIR}/${base}.zeb.pb.d)
      set(outputs ${ZEB_OUT_DIR}/${base}.zeb.pb.cc ${ZEB_OUT_DIR}/${base}.zeb.pb.h)
      set(zeb_opt standalone)
      if(ZEB_EXPORT_MACRO)
        set(zeb_opt standalone,dllexport_decl=${ZEB_EXPORT_MACRO})
      endif()
      set(out_args --zeb_out=${zeb_opt}:${ZEB_OUT_DIR})
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND protobuf::protoc
              --plugin=protoc-gen-zeb=$<TARGET_FILE:zeb::protoc-gen-zeb>
              --dependency_out=${depfile} ${protoc_flags}
              ${out_args}
              ${extra_import} ${import_args} ${proto}
      DEPENDS ${proto} ${plugin_dep} ${protoc_dep}
      DEPFILE ${depfile}
      COMMENT "protoc-gen-zeb: ${rel}"
      VERBATIM)
    list(APPEND sources ${outputs})
  endforeach()

  target_sources(${ZEB_TARGET} PRIVATE ${sources})
  target_include_directories(${ZEB_TARGET} PUBLIC ${ZEB_OUT_DIR})
  # As target_link_libraries(PUBLIC) would, but without taking a side in its
  # plain or keyword signature, which a target may use only one of.
  set_property(TARGET ${ZEB_TARGET} APPEND PROPERTY
    LINK_LIBRARIES zeb::option protobuf::libprotobuf)
  set_property(TARGET ${ZEB_TARGET} APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES zeb::option protobuf::libprotobuf)
endfunction()
