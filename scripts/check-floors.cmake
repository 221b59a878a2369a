# Fails when a source file includes from a floor above its own, when a windowless file includes a
# QtWidgets or QtPrintSupport header or a window's header, or when a window is built from outside
# a ui/ folder.
#   cmake -DSRC=<src folder> -DWIDGETS_DIRS="<dir>;<dir>" -P check-floors.cmake
#
# Floors, lowest first. A folder may include its own files and those of lower floors only, so the
# subsystems (one floor) never include each other, and nothing includes app/ or cli/.
# Inside every folder, windows live in ui/; everything else runs without a windowing system, so
# the path alone says which code a test can run without windows.
set(floor_ground 0)
set(floor_store 1)
set(floor_logproc 2)
set(floor_reports 2)
set(floor_activity 2)
set(floor_maintenance 2)
set(floor_app 3)
set(floor_cli 3)

if(NOT SRC)
    message(FATAL_ERROR "check-floors: SRC is not set")
endif()

set(faults "")

# What a folder builds into the windows' library must come from its ui/ folder.
file(GLOB folder_lists "${SRC}/*/CMakeLists.txt")
foreach(list_file IN LISTS folder_lists)
    get_filename_component(folder_path "${list_file}" DIRECTORY)
    get_filename_component(folder "${folder_path}" NAME)
    file(READ "${list_file}" text)
    string(REGEX MATCHALL "target_sources\\(corvana_ui[^)]*\\)" blocks "${text}")
    foreach(block IN LISTS blocks)
        string(REGEX MATCHALL "[A-Za-z0-9_/]+\\.(cpp|h)" names "${block}")
        foreach(name IN LISTS names)
            if(NOT name MATCHES "^ui/")
                string(APPEND faults "${folder}/${name}: a window outside ${folder}/ui/\n")
            endif()
        endforeach()
    endforeach()
endforeach()

file(GLOB_RECURSE sources "${SRC}/*.cpp" "${SRC}/*.h")
foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${SRC}" "${source}")
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    if(NOT DEFINED floor_${folder})
        string(APPEND faults "${relative}: folder ${folder}/ has no floor\n")
        continue()
    endif()
    set(windowless TRUE)
    if(relative MATCHES "^[^/]+/ui/")
        set(windowless FALSE)
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")

    foreach(line IN LISTS includes)
        if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/([^\"]*)\"")
            set(target "${CMAKE_MATCH_1}")
            set(inside "${CMAKE_MATCH_2}")
            if(NOT DEFINED floor_${target})
                string(APPEND faults "${relative}: includes from unknown folder ${target}/\n")
            elseif(NOT target STREQUAL folder AND NOT floor_${target} LESS floor_${folder})
                string(APPEND faults "${relative}: ${folder}/ may not include from ${target}/\n")
            elseif(windowless AND inside MATCHES "^ui/")
                string(APPEND faults "${relative}: a windowless file includes the window ${target}/${inside}\n")
            endif()
        endif()
    endforeach()

    if(windowless)
        foreach(line IN LISTS includes)
            if(line MATCHES "#[ \t]*include[ \t]*<(QtWidgets|QtPrintSupport)/")
                string(APPEND faults "${relative}: a windowless file includes ${CMAKE_MATCH_1}\n")
            elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9]+)>")
                set(header "${CMAKE_MATCH_1}")
                foreach(dir IN LISTS WIDGETS_DIRS)
                    if(EXISTS "${dir}/${header}")
                        string(APPEND faults
                               "${relative}: a windowless file includes the widget header ${header}\n")
                    endif()
                endforeach()
            endif()
        endforeach()
    endif()
endforeach()

if(faults)
    message(FATAL_ERROR "Floors broken:\n${faults}")
endif()
message(STATUS "Floors kept: ${SRC}")
