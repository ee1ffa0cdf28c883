# Compiler and linker settings that every target of the project shares.

if(NOT CMAKE_BUILD_TYPE AND PROJECT_IS_TOP_LEVEL)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -fno-semantic-interposition)
if(VYR_WERROR)
    add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    # Vectorise loops of unknown length at -O2 too.
    add_compile_options(-fvect-cost-model=dynamic)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        add_compile_options(-Wno-restrict) # fires inside std::string's operator+ (GCC bug 105329)
    endif()
    if(VYR_SANITIZE)
        add_compile_options(-Wno-maybe-uninitialized) # instrumented code makes it guess
    endif()
endif()

if(NOT VYR_FUNCTOR_DIRECT_CALL)
    add_compile_definitions(QEN_FUNCTOR_NO_DIRECT_CALL)
endif()

if(VYR_SANITIZE)
    add_compile_options(-fsanitize=${VYR_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=${VYR_SANITIZE})
endif()
# Clang leaves the sanitizers' symbols for the program to supply.
if(NOT VYR_SANITIZE OR CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    add_link_options(LINKER:--no-undefined)
endif()

# Plug-ins are opened by file name, and lie beside libvyr.so. The run paths are written as DT_RPATH because that of
# the program then applies to every dlopen: under a sanitizer the caller is its interceptor, not libvyr.so.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH $ORIGIN)
add_link_options(LINKER:--disable-new-dtags)

find_program(VYR_MOLD mold)
if(VYR_MOLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=mold VYR_CAN_USE_MOLD)
    if(VYR_CAN_USE_MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

# With paths relative to the source directory, all checkouts on a machine share one cache.
find_program(VYR_CCACHE ccache)
if(VYR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VYR_CCACHE})
endif()
