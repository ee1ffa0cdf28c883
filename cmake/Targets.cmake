# The functions with which the folders of the project declare their targets. CONTRIBUTING.md shows them in use.

# Stands in where a target has no source of its own.
set(VYR_EMPTY_SOURCE ${PROJECT_BINARY_DIR}/Empty.cpp)
file(CONFIGURE OUTPUT ${VYR_EMPTY_SOURCE} CONTENT "")

set(VYR_STANDARD_HEADERS <algorithm> <array> <atomic> <chrono> <condition_variable> <deque> <functional> <map> <memory>
    <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map> <vector>)

add_library(vyr_pch OBJECT ${VYR_EMPTY_SOURCE})
target_precompile_headers(vyr_pch PRIVATE ${VYR_STANDARD_HEADERS})

# What every test and example is made of besides its own sources.
if(VYR_SANITIZE MATCHES thread)
    set(VYR_PROGRAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/TsanSuppressions.cpp)
endif()

# Every plug-in that is installed.
add_custom_target(plugins)

# Adds those folders matching the pattern that have a CMakeLists.txt.
function(vyr_add_subdirectories pattern)
    file(GLOB lists CONFIGURE_DEPENDS ${pattern}/CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# An installed shared library, exported as vyr::<name>.
function(vyr_add_shared_library name)
    add_library(${name} SHARED ${VYR_EMPTY_SOURCE} ${ARGN})
    add_library(vyr::${name} ALIAS ${name})
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} BUILD_WITH_INSTALL_RPATH ON DEFINE_SYMBOL "")
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_include_directories(${name}
        PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
        PRIVATE ${PROJECT_SOURCE_DIR})
    # nodelete: a host's threads still call into the library as they end, even after a dlclose.
    target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions LINKER:-z,nodelete)
    install(TARGETS ${name} EXPORT vyr)
endfunction()

# vyr_add_area(<name> [LIBRARY <shared library>])
# Compiles every source below the current folder into libvyr.so, or the given library.
function(vyr_add_area name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" LIBRARY "")
    if(NOT ARG_LIBRARY)
        set(ARG_LIBRARY vyr)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
    if(NOT sources)
        set(sources ${VYR_EMPTY_SOURCE})
    endif()
    add_library(vyr_${name} OBJECT ${sources})
    target_include_directories(vyr_${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
    target_precompile_headers(vyr_${name} REUSE_FROM vyr_pch)
    target_sources(${ARG_LIBRARY} PRIVATE $<TARGET_OBJECTS:vyr_${name}>)
endfunction()

# Links a target to LIBRARIES (targets) and PACKAGES (pkg-config modules).
function(_vyr_link target libraries packages)
    target_link_libraries(${target} PRIVATE vyr ${libraries})
    foreach(package IN LISTS packages)
        pkg_check_modules(PC_${package} REQUIRED QUIET IMPORTED_TARGET ${package})
        target_link_libraries(${target} PRIVATE PkgConfig::PC_${package})
    endforeach()
endfunction()

function(_vyr_add_module target name)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "SOURCES;LIBRARIES;PACKAGES")
    if(NOT ARG_SOURCES)
        file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS *.cpp)
    endif()
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME vyr-${name} DEFINE_SYMBOL "")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    _vyr_link(${target} "${ARG_LIBRARIES}" "${ARG_PACKAGES}")
endfunction()

# vyr_add_plugin(<name> [PACKAGES <pkg-config module>...] [LIBRARIES <library>...] [SOURCES <file>...])
# Builds and installs libvyr-<name>.so (target plugin_<name>), by default from every source below the current folder.
function(vyr_add_plugin name)
    _vyr_add_module(plugin_${name} ${name} ${ARGN})
    target_link_libraries(plugin_${name} PRIVATE vyr_plugin_common)
    set_target_properties(plugin_${name} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    add_dependencies(plugins plugin_${name})
    install(TARGETS plugin_${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# vyr_add_test_plugin(<name> ...), with the same arguments, for tests/<area>/CMakeLists.txt.
# Builds lib/test/<area>/libvyr-<name>.so (target <area>_plugin_<name>), which only that area's programs find.
function(vyr_add_test_plugin name)
    set(target ${VYR_TEST_AREA}_plugin_${name})
    _vyr_add_module(${target} ${name} ${ARGN})
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/test/${VYR_TEST_AREA})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_dependencies(${VYR_TEST_AREA}_test ${target})
endfunction()

# vyr_add_example(<name> [SOURCES <file>...] [PACKAGES <pkg-config module>...] [LIBRARIES <library>...])
# Builds the host bin/<name>, by default from <name>.cpp. The target `examples` builds them all.
add_custom_target(examples)
function(vyr_add_example name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;PACKAGES")
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${name}.cpp)
    endif()
    add_executable(${name} ${ARG_SOURCES} ${VYR_PROGRAM_SOURCES})
    _vyr_link(${name} "${ARG_LIBRARIES}" "${ARG_PACKAGES}")
    add_dependencies(${name} plugins)
    add_dependencies(examples ${name})
endfunction()
