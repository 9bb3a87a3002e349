# Strict warnings for the project's own targets; -Werror only where asked for (the test build),
# never forced on someone packaging the program.
add_library(zvk_warnings INTERFACE)
if(MSVC)
  target_compile_options(zvk_warnings INTERFACE /W4 /utf-8 $<$<BOOL:${ZVK_WERROR}>:/WX>)
else()
  target_compile_options(zvk_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    $<$<BOOL:${ZVK_WERROR}>:-Werror>)
  # GCC 12 warns of std::string's own copies once they are inlined at -O2 (GCC bug 105329 and
  # its kin): not a fault of the code, so not an error of the optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(zvk_warnings INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds -Wno-stringop-overflow
                                      -Wno-stringop-overread -Wno-restrict>)
  endif()
endif()

if(ZVK_FUZZ)
  # Coverage for the fuzzer everywhere; only the harnesses link its runtime and main. Not the
  # function-type check: clang 14 cannot compile it together with coverage into a coroutine
  # ("Cannot represent a difference across sections").
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -fno-sanitize=function)
  add_link_options(-fsanitize=address,undefined)
elseif(ZVK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every function in a section of its own, so a program links only the code it can reach.
if(NOT MSVC)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# The command-line programs start often and briefly; the shared C++ runtime's loading is a good
# part of what they cost, and every page of code they carry and never run is paged in around
# the code they do run (see bench/cli_vs_curl.py).
function(zvk_lean_startup target)
  if(ZVK_STATIC_LIBSTDCXX AND NOT ZVK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(NOT MSVC)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
endfunction()
