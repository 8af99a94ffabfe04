# The Windows backend. The services behind the commands (paths, processes, links) ...
file(GLOB DROVANTA_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
add_library(drovanta_platform STATIC ${DROVANTA_WINDOWS_SOURCES})
target_compile_options(drovanta_platform PRIVATE ${DROVANTA_WARNINGS})
target_compile_definitions(drovanta_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                           _WIN32_WINNT=0x0A00)
target_link_libraries(drovanta_platform PUBLIC drovanta_core_services ole32 oleaut32 uuid shell32 shlwapi
                      user32 gdi32 advapi32 comctl32 version dwmapi)

# ... and the shell: the Win32 window and its WebView2 web view, dialogs, the bridge's transport.
file(GLOB DROVANTA_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/webview2/*.cpp)
add_library(drovanta_shell STATIC ${DROVANTA_SHELL_SOURCES})
target_compile_options(drovanta_shell PRIVATE ${DROVANTA_WARNINGS})
target_link_libraries(drovanta_shell PUBLIC drovanta_host drovanta_platform)

# The file services and the core use Win32 too; a console program's arguments come through the
# shell's CommandLineToArgvW.
target_compile_definitions(drovanta_core_services PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                           NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(drovanta_core_services PUBLIC shell32)

# Everything is linked statically, so the executable needs no DLL beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# What the executable carries on Windows: the graphical subsystem, a 1 MiB main thread stack,
# and the resources (version record, icon group, application manifest).
function(drovanta_finish_executable target)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/drovanta-launcher.rc.in
                 ${CMAKE_BINARY_DIR}/generated/drovanta-launcher.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/drovanta-launcher.rc)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  # Release executables travel to players: without their symbol table.
  target_link_options(${target} PRIVATE -Wl,--stack,1048576 $<$<CONFIG:Release>:-s>)
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()
