# Builds a file into the program as a byte array, so its text may hold any character.
#
# Included: defines lumivex_embed_file(<target> <file> <symbol>), which adds to <target> a source
# generated at build time that defines, in namespace lumivex::embedded,
#     extern const unsigned char <symbol>[];       // the bytes, then one 0
#     extern const std::size_t <symbol>_size;      // without that 0
# Run as a script (cmake -DINPUT=.. -DOUTPUT=.. -DSYMBOL=.. -P embed_file.cmake): writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${INPUT}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    # 16 bytes a line.
    string(REPEAT "[0-9a-f]" 32 line_pattern)
    string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    get_filename_component(name "${INPUT}" NAME)
    file(WRITE "${OUTPUT}.tmp"
        "// Generated from ${name} at build time.\n"
        "#include <cstddef>\n\n"
        "namespace lumivex::embedded {\n"
        "extern const unsigned char ${SYMBOL}[];\n"
        "extern const std::size_t ${SYMBOL}_size;\n"
        "const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
        "const std::size_t ${SYMBOL}_size = ${size};\n"
        "}  // namespace lumivex::embedded\n")
    file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
    return()
endif()

set(LUMIVEX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(lumivex_embed_file target input symbol)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P "${LUMIVEX_EMBED_SCRIPT}"
        DEPENDS "${input}" "${LUMIVEX_EMBED_SCRIPT}"
        COMMENT "Embedding ${input}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    set_source_files_properties("${output}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
