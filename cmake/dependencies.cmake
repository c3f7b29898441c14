# The third-party libraries, under one set of names for both systems:
#   quint::json (nlohmann's JSON, header-only), quint::curl, quint::re2, quint::httplib
#   (tests and the practice site), quint::libav_headers (FFmpeg's headers only: the
#   libraries are loaded at run time), and on Linux quint::crypto and quint::serialport.
# Linux takes Debian's -dev packages. The Windows build takes the libraries that
# scripts/windows-deps cross-built (their prefixes in QUINT_WINDOWS_DEPS, searched through
# the toolchain's find root) and Debian's header-only libraries through a folder that holds
# links to them alone, so no Linux header of /usr/include is ever seen by the cross compiler.

function(quint_interface name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()

if(WIN32)
  set(QUINT_HEADER_LINKS ${CMAKE_BINARY_DIR}/header-links)
  function(quint_header_link name target)
    if(NOT EXISTS ${target})
      message(FATAL_ERROR "${target} is missing: run scripts/setup")
    endif()
    file(MAKE_DIRECTORY ${QUINT_HEADER_LINKS}/${name})
    get_filename_component(leaf ${target} NAME)
    file(CREATE_LINK ${target} ${QUINT_HEADER_LINKS}/${name}/${leaf} SYMBOLIC)
  endfunction()

  quint_header_link(json /usr/include/nlohmann)
  add_library(quint::json INTERFACE IMPORTED GLOBAL)
  target_include_directories(quint::json SYSTEM INTERFACE ${QUINT_HEADER_LINKS}/json)

  # Declarations only (the pre-flight loads FFmpeg's DLLs when they are there).
  foreach(lib libavformat libavcodec libavutil)
    file(GLOB dir LIST_DIRECTORIES true /usr/include/${lib} /usr/include/*-linux-gnu/${lib})
    if(NOT dir)
      message(FATAL_ERROR "FFmpeg's ${lib} headers are missing: run scripts/setup")
    endif()
    list(GET dir 0 dir)
    quint_header_link(libav ${dir})
  endforeach()
  add_library(quint::libav_headers INTERFACE IMPORTED GLOBAL)
  target_include_directories(quint::libav_headers SYSTEM INTERFACE ${QUINT_HEADER_LINKS}/libav)

  find_package(CURL CONFIG REQUIRED)
  quint_interface(quint::curl CURL::libcurl)
  find_package(re2 CONFIG REQUIRED)
  quint_interface(quint::re2 re2::re2)
  find_path(QUINT_HTTPLIB_DIR httplib.h REQUIRED NO_DEFAULT_PATH PATHS ${QUINT_WINDOWS_DEPS}
            PATH_SUFFIXES include NO_CMAKE_FIND_ROOT_PATH)
  add_library(quint::httplib INTERFACE IMPORTED GLOBAL)
  target_include_directories(quint::httplib SYSTEM INTERFACE ${QUINT_HTTPLIB_DIR})
  target_link_libraries(quint::httplib INTERFACE ws2_32 Threads::Threads)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  quint_interface(quint::json nlohmann_json::nlohmann_json)
  find_package(OpenSSL REQUIRED)
  quint_interface(quint::crypto OpenSSL::Crypto)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
  quint_interface(quint::curl PkgConfig::CURL)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  quint_interface(quint::re2 PkgConfig::RE2)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  quint_interface(quint::httplib PkgConfig::HTTPLIB)
  pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET GLOBAL libserialport)
  quint_interface(quint::serialport PkgConfig::SERIALPORT)
  # FFmpeg: the practice site links it; the program uses its headers only.
  pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
  add_library(quint::libav_headers INTERFACE IMPORTED GLOBAL)
  target_include_directories(quint::libav_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:PkgConfig::LIBAV,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(quint::libav_headers INTERFACE
    $<TARGET_PROPERTY:PkgConfig::LIBAV,INTERFACE_COMPILE_OPTIONS>)
endif()
