# Release packages (scripts/package): the .deb, made by CPack, and the
# installed files that scripts/package puts into a tarball, with the license
# and the changelog.

set(CPACK_PACKAGE_CONTACT "zeb-codegen maintainers <maintainers@zeb-codegen.org>"
  CACHE STRING "Maintainer named in the packages")
# The changelog has an entry for every version, and it dates the release.
file(STRINGS CHANGELOG.md zeb_release_heading
  REGEX "^## ${PROJECT_VERSION} \\([0-9-]+\\)$")
if(NOT zeb_release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" entry")
endif()
string(REGEX REPLACE ".*\\((.*)\\)" "\\1" ZEB_RELEASE_DATE "${zeb_release_heading}")
execute_process(COMMAND date -u -R -d "${ZEB_RELEASE_DATE}"
  OUTPUT_VARIABLE ZEB_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)

set(ZEB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/protoc-gen-zeb)
install(FILES LICENSE CHANGELOG.md DESTINATION ${ZEB_DOC_DIR})
# What Debian's policy asks of a package: a copyright file and a compressed
# changelog in its doc folder, and a manual page.
configure_file(cmake/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${ZEB_DOC_DIR})
set(zeb_compressed)
foreach(pair "changelog.in:changelog:${ZEB_DOC_DIR}"
             "protoc-gen-zeb.1.in:protoc-gen-zeb.1:${CMAKE_INSTALL_MANDIR}/man1")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 template)
  list(GET pair 1 name)
  list(GET pair 2 destination)
  configure_file(cmake/${template} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
    COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/${name}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
    VERBATIM)
  list(APPEND zeb_compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${destination})
endforeach()
add_custom_target(zeb_compressed_docs ALL DEPENDS ${zeb_compressed})

set(CPACK_PACKAGE_NAME protoc-gen-zeb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zeb-codegen")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "protoc plugin adding serving scaffolding to protoc's C++ code")
set(CPACK_PACKAGE_DESCRIPTION
  "protoc-gen-zeb inserts, into the .pb.h and .pb.cc files that protoc's C++
generator writes, a server class that forwards calls to an inference
service, and a call mapper and response merger that split a request into
slices of items for a parallel RPC channel and merge the answers. The
package holds the plugin, the option schema zeb_option.proto and the
ZebCodegen CMake package with zeb_generate_cpp.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's name of the architecture: dpkg's own for a native build; a cross
# build names its target.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A release package's plugin is linked statically, as protoc's own releases
# are, so that one binary runs on every Linux: it depends on no package, and
# says so to lintian (scripts/package leaves the override out of the tarball).
if(ZEB_RELEASE_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
    "# Linked statically on purpose: one binary for every Linux release.\n"
    "protoc-gen-zeb: statically-linked-binary\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME protoc-gen-zeb)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS protobuf-compiler)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# CPack's configuration is one per build tree: a parent project's is its own.
if(zeb_codegen_IS_TOP_LEVEL)
  include(CPack)
endif()
