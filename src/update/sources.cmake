# Sources of the updater, listed here so that src/CMakeLists.txt stays stable.
set(TOLVI_UPDATE_CORE_SOURCES
  update/update_status.cc
)
set(TOLVI_UPDATE_PLATFORM_SOURCES
)
# Extra libraries the platform sources need (e.g. CURL::libcurl).
set(TOLVI_UPDATE_PLATFORM_LIBRARIES
)
