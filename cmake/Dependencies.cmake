# The libraries the project uses, as the same targets on every platform:
#   CURL::libcurl, CLI11::CLI11, nlohmann_json::nlohmann_json, tomlplusplus::tomlplusplus,
#   Microhttpd::microhttpd (the servers of the simulator and zvkd), Threads::Threads, and on
#   Linux Qt6, OpenSSL and libsecret's headers. On Linux they come from Debian's packages;
#   libcurl may come instead from ZVK_CURL_DIR, where scripts/lean-curl.sh builds a static one for
#   HTTP and HTTPS only. A Windows cross build finds them in ZVK_DEPS_DIR, which
#   scripts/windows.sh fills: static libcurl with Schannel, static libmicrohttpd, and the
#   header-only libraries.
find_package(Threads REQUIRED)

# toml++ in its header-only form everywhere: Debian's shared library would bring the shared
# libstdc++ back into zvk, whose start-up is measured against curl's.
function(zvk_header_only_toml include_dir)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${include_dir}
    INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
endfunction()

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL REQUIRED)
  if(ZVK_CURL_DIR)
    # Loading Debian's libcurl costs each start some thirty libraries nobody uses.
    add_library(CURL::libcurl STATIC IMPORTED)
    set_target_properties(CURL::libcurl PROPERTIES
      IMPORTED_LOCATION ${ZVK_CURL_DIR}/lib/libcurl.a
      INTERFACE_INCLUDE_DIRECTORIES ${ZVK_CURL_DIR}/include
      INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
      INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
  else()
    find_package(CURL REQUIRED)
  endif()
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h REQUIRED)
  zvk_header_only_toml(${TOMLPLUSPLUS_INCLUDE_DIR})
  pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
  pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
  add_library(Microhttpd::microhttpd ALIAS PkgConfig::MICROHTTPD)
  if(ZVK_BUILD_WINDOW)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  endif()
  return()
endif()

# Windows 10 APIs; windows.h without min/max macros and without the old winsock.
add_compile_definitions(_WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

if(NOT ZVK_DEPS_DIR)
  message(FATAL_ERROR "Set ZVK_DEPS_DIR to the folder scripts/windows.sh prepares (include/, lib/).")
endif()
set(deps_include ${ZVK_DEPS_DIR}/include)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${ZVK_DEPS_DIR}/lib/libcurl${CMAKE_STATIC_LIBRARY_SUFFIX}
  INTERFACE_INCLUDE_DIRECTORIES ${deps_include}
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;wldap32;secur32")

add_library(Microhttpd::microhttpd STATIC IMPORTED)
set_target_properties(Microhttpd::microhttpd PROPERTIES
  IMPORTED_LOCATION ${ZVK_DEPS_DIR}/lib/libmicrohttpd${CMAKE_STATIC_LIBRARY_SUFFIX}
  INTERFACE_INCLUDE_DIRECTORIES ${deps_include}
  INTERFACE_LINK_LIBRARIES "ws2_32")

foreach(name CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${deps_include})
endforeach()
zvk_header_only_toml(${deps_include})


if(ZVK_BUILD_WINDOW)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
