# Compiler settings shared by every target of the project.
#
# Narrow string literals are compiled to Windows-932: the engine's messages appear in the source as
# readable Japanese (UTF-8) and reach the log as the exact bytes. GCC converts them through iconv.
# clang only knows UTF-8 as execution character set; it is used for the fuzzing build, where the
# literals stay UTF-8 (TEMLO_UTF8_LITERALS is defined so that the few places that care can tell).
# The charset setting travels with the library to programs that link it (their literals are the
# engine's strings too); the warning flags are the project's own.
add_compile_options(-Wall -Wextra)
add_library(temlo_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(temlo_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX,C>:-finput-charset=UTF-8 -fexec-charset=CP932>)
else()
  target_compile_definitions(temlo_options INTERFACE TEMLO_UTF8_LITERALS=1)
endif()

if(TEMLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TEMLO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TEMLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TEMLO_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  # Undefined behaviour stops the run (as a crash the fuzzer keeps) instead of being reported
  # and passed over.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
