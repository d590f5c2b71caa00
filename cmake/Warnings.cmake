# The project's warnings for its own code; third-party headers come in as
# system includes and are not affected. They are errors where the project
# sets its own flags (the presets, and so CI): with other compilers or flags
# a false positive, such as GCC 12's -Wmaybe-uninitialized inside <regex> at
# -O1 with the sanitizers, must not stop a build.
option(QV_WARNINGS_AS_ERRORS "Make the project's compiler warnings errors (on in the presets)" OFF)
function(qv_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2
    $<$<BOOL:${QV_WARNINGS_AS_ERRORS}>:-Werror>
    # Windows' own COM interfaces have no virtual destructor: their objects
    # end through Release, never through delete on an interface.
    $<$<PLATFORM_ID:Windows>:-Wno-non-virtual-dtor>)
endfunction()
