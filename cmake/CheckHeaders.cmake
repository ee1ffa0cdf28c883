# The target check_headers compiles each exported header by itself: as a host sees it, with nothing precompiled.

block()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/include include/*.h)
    foreach(header IN LISTS headers)
        set(source ${PROJECT_BINARY_DIR}/headers/${header}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include <${header}>\n")
        list(APPEND check_sources ${source})
    endforeach()
    add_library(check_headers OBJECT EXCLUDE_FROM_ALL ${check_sources})
    target_include_directories(check_headers PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(check_headers PRIVATE -O0)
    set_target_properties(check_headers PROPERTIES EXPORT_COMPILE_COMMANDS OFF)
endblock()
