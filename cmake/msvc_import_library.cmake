# respack.lib: the DLL's import library in the form Microsoft's linker (link.exe, lld-link) reads.
#
# It is made from the export list, src/frame/respack.def, by llvm-dlltool, which writes the same
# short import records as Microsoft's `lib /def:respack.def /machine:x86`: one per function, its
# symbols _NAME and __imp__NAME (x86 C names carry a leading underscore), imported by the plain
# name NAME. (binutils' dlltool writes the older long form, made of object files with .idata
# sections; the mingw-w64 import library, librespack.dll.a, is of that form and stays for mingw.)
#
# It is made each time the DLL is linked, beside it, so that a build of the DLL alone has both
# import libraries. RESPACK_MSVC_IMPORT_LIBRARY is its path (empty without llvm-dlltool).
find_program(RESPACK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15
                                        llvm-dlltool-14 llvm-dlltool-13)
if(RESPACK_LLVM_DLLTOOL)
  set(RESPACK_MSVC_IMPORT_LIBRARY $<TARGET_FILE_DIR:respack>/respack.lib)
  add_custom_command(TARGET respack POST_BUILD
    COMMAND ${RESPACK_LLVM_DLLTOOL} -m i386 -d ${PROJECT_SOURCE_DIR}/src/frame/respack.def
            -D $<TARGET_FILE_NAME:respack> -l ${RESPACK_MSVC_IMPORT_LIBRARY}
    COMMENT "Making the import library for Microsoft's linker, respack.lib"
    VERBATIM)
else()
  set(RESPACK_MSVC_IMPORT_LIBRARY "")
  message(WARNING "llvm-dlltool not found: respack.lib, the import library for Microsoft's "
                  "linker, is not made (scripts/install-deps.sh windows installs it)")
endif()
