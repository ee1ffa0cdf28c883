# Writes <vyr/<area>.h> and <vyr/vyr.h> from the header folders, for hosts that want everything in one line.

set(VYR_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
target_include_directories(vyr INTERFACE $<BUILD_INTERFACE:${VYR_GENERATED_INCLUDE_DIR}>)

function(_vyr_write_umbrella name)
    list(TRANSFORM ARGN REPLACE "(.+)" "#include <\\1>\n" OUTPUT_VARIABLE lines)
    list(JOIN lines "" lines)
    file(CONFIGURE OUTPUT ${VYR_GENERATED_INCLUDE_DIR}/vyr/${name}.h CONTENT "#pragma once\n\n${lines}")
endfunction()

block()
    foreach(area IN LISTS VYR_AREAS)
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/include include/vyr/${area}/*.h)
        _vyr_write_umbrella(${area} ${headers})
        list(APPEND umbrellas vyr/${area}.h)
    endforeach()
    _vyr_write_umbrella(vyr ${umbrellas})
endblock()
