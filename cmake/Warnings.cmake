# Project code builds with warnings as errors; third-party code (GoogleTest,
# Qt's generated files) is left alone by applying this per target.
function(trellow_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Werror)
endfunction()
