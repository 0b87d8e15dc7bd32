# bash completion of tranchette-split. Made from cli/option_table.cpp by tranchette-split-reference: edit the table, not this file.
_tranchette_split() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'json jsonl' -- "$cur")
            return ;;
        --input-format)
            mapfile -t COMPREPLY < <(compgen -W 'json jsonl' -- "$cur")
            return ;;
        --size|--path|--max-bytes|--name|--jobs|--compress)
            # A value of the user's own.
            COMPREPLY=()
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-h --help --size --path --max-bytes --format --input-format --name --jobs --compress --dry-run --replace -q --quiet --version' -- "$cur")
        return
    fi
    # The arguments before this one, each option's value skipped: INPUT first, a file;
    # then OUTPUT_DIR, a folder.
    local i arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --size|--path|--max-bytes|--format|--input-format|--name|--jobs|--compress) ((i++)) ;;
            -*) ;;
            *) ((arguments++)) ;;
        esac
    done
    if ((arguments == 0)); then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
}
complete -o filenames -F _tranchette_split tranchette-split
