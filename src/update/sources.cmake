# Sources of the updater, listed here so that src/CMakeLists.txt stays stable.
set(TOLVI_UPDATE_CORE_SOURCES
  update/archive_digest.cc
  update/http_rules.cc
  update/install_texts.cc
  update/manifest.cc
  update/proxy.cc
  update/release_layout.cc
  update/release_signature.cc
  update/swap_script.cc
  update/transfer_watch.cc
  update/update_offer.cc
  update/update_paths.cc
  update/update_status.cc
  update/work_dir_choice.cc
)

# The public root certificates that HTTPS is verified against, compiled into
# the executable: Mozilla's list as Debian's ca-certificates package ships it.
set(TOLVI_ROOT_CERTIFICATES_DIR /usr/share/ca-certificates/mozilla CACHE PATH
    "Directory of PEM root certificates (*.crt) built into the updater")
file(GLOB tolvi_root_certificate_files CONFIGURE_DEPENDS ${TOLVI_ROOT_CERTIFICATES_DIR}/*.crt)
if(NOT tolvi_root_certificate_files)
  message(FATAL_ERROR "No root certificates in ${TOLVI_ROOT_CERTIFICATES_DIR} "
                      "(Debian package ca-certificates)")
endif()
list(SORT tolvi_root_certificate_files)
set(tolvi_root_certificates_source ${CMAKE_CURRENT_BINARY_DIR}/root_certificates.cc)
add_custom_command(
  OUTPUT ${tolvi_root_certificates_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${tolvi_root_certificates_source}
          "-DINPUTS=${tolvi_root_certificate_files}"
          -P ${CMAKE_CURRENT_LIST_DIR}/root_certificates.cmake
  DEPENDS ${tolvi_root_certificate_files} ${CMAKE_CURRENT_LIST_DIR}/root_certificates.cmake
  COMMENT "Embedding root certificates"
  VERBATIM)

set(TOLVI_UPDATE_PLATFORM_SOURCES
  update/ed25519_nettle.cc
  update/http_soup.cc
  update/install_target_posix.cc
  update/installer_posix.cc
  update/process_posix.cc
  update/sha256_glib.cc
  update/sha256_thread.cc
  update/update_checker_thread.cc
  ${tolvi_root_certificates_source}
)

# libsoup is WebKitGTK's own HTTP client, already in every tolvi process.
# GLOBAL: the test and benchmark directories link it through tolvi_platform.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET GLOBAL libsoup-3.0)
# Nettle checks release signatures; GnuTLS, under libsoup, already loads it.
pkg_check_modules(HOGWEED REQUIRED IMPORTED_TARGET GLOBAL hogweed nettle)
set(TOLVI_UPDATE_PLATFORM_LIBRARIES
  PkgConfig::SOUP
  PkgConfig::HOGWEED
  tolvi_release_key
)

# The release public key the executable trusts: base64 of the raw 32-byte
# Ed25519 key. Empty: manifests need no signature.
set(TOLVI_RELEASE_PUBLIC_KEY "" CACHE STRING
    "Base64 of the raw Ed25519 public key release manifests must be signed with")
string(LENGTH "${TOLVI_RELEASE_PUBLIC_KEY}" tolvi_release_key_length)
if(NOT TOLVI_RELEASE_PUBLIC_KEY STREQUAL "" AND
   (NOT TOLVI_RELEASE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$" OR
    NOT tolvi_release_key_length EQUAL 44))
  message(FATAL_ERROR "TOLVI_RELEASE_PUBLIC_KEY must be base64 of a 32-byte key (44 characters)")
endif()
