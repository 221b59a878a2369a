# bash completion for corvana-cli

_corvana_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="init process report activity history html restart"
    local global="--db -h --help --version"

    # The command is the first word that is neither an option nor the value of --db. bash splits
    # --db=FILE into three words, "--db", "=" and FILE; the value follows the "=" then.
    local i command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --db) [[ ${COMP_WORDS[i+1]} == "=" ]] && ((i++)); ((i++)) ;;
            =) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    # An option's value, also written --option=value: bash splits at "=" (cur is "=" right
    # after it, and prev is "=" once a value is begun); without that split the word is whole.
    local option=$prev value=$cur prefix=""
    if [[ $cur == "=" ]]; then
        value=""
    elif [[ $prev == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix="$option="
    fi
    case $option in
        --db|-o|--output|--png)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -P "$prefix" -f -- "$value"))
            return ;;
        --format)
            case $command in
                process) COMPREPLY=($(compgen -P "$prefix" -W "text json" -- "$value")) ;;
                *) COMPREPLY=($(compgen -P "$prefix" -W "text csv json" -- "$value")) ;;
            esac
            return ;;
        --by)
            COMPREPLY=($(compgen -P "$prefix" -W "address domain" -- "$value"))
            return ;;
        --top|--size|--month|--from|--to|--as-of|--domain)
            return ;;
    esac

    local options="" arguments=""
    case $command in
        "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
        init) options="" ;;
        process) options="--format --incremental --as-of" ;;
        report) options="-o --output --format --top --all --month --from --to --by"
                arguments="latest-in latest-out total-in total-out" ;;
        activity) options="--format --png --size --to" ;;
        history) options="--format --domain" ;;
        html) options="-o --output" ;;
        restart) options="--yes" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
    elif [[ $command == process ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$arguments" -- "$cur"))
    fi
}
complete -F _corvana_cli corvana-cli
