#!/usr/bin/env bash
# completions.sh TOOL NAME BASH_OUT ZSH_OUT: writes the bash and zsh completions of the built
# command-line tool TOOL (installed as NAME) from its own --help pages, so that they list exactly
# the subcommands and options its option tables define. Options that take a value and
# positionals complete file names.
set -euo pipefail
tool=$1
name=$2
bash_out=$3
zsh_out=$4

# The subcommands of a --help page: "name<TAB>description" lines.
subcommands() {
    "$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { on = 0 }
        on && /^  [a-z]/ { n = $1; $1 = ""; sub(/^ +/, ""); print n "\t" $0 }'
}
# The options of a --help page (of the tool, or of subcommand $1): "names<TAB>value<TAB>text",
# names joined by ',', value 1 when the option takes one.
options() {
    "$tool" "$@" --help | awk '
        /^Options:/ { on = 1; next } on && /^[A-Z][a-z]*:/ { on = 0 } !on { next }
        /^  -/ {
            line = substr($0, 3); spec = line; text = ""
            if (match(line, /  +/)) { spec = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH) }
            value = (spec ~ /[ =]/) ? 1 : 0; names = ""
            n = split(spec, parts, ",")
            for (i = 1; i <= n; i++) { split(parts[i], w, /[ =]/); if (w[1] ~ /^-/) names = names (names ? "," : "") w[1] }
            if (text != "") print names "\t" value "\t" text; else { pending = names "\t" value }
            next
        }
        pending != "" && /^   +/ { sub(/^ +/, ""); print pending "\t" $0; pending = "" }'
}
words_of() { cut -f1 | tr ',' ' ' | tr '\n' ' ' | sed 's/ *$//'; }
valued_of() { awk -F'\t' '$2 == 1' | cut -f1 | tr ',' '|' | paste -sd'|' -; }

fn=_zw_${name//-/_}
subs=$(subcommands | cut -f1 | tr '\n' ' ' | sed 's/ *$//')
{
    echo "# bash completion for $name; generated from its --help."
    echo "$fn() {"
    echo '    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} sub= i'
    if [ -n "$subs" ]; then
        echo '    for ((i = 1; i < COMP_CWORD; i++)); do'
        echo '        case ${COMP_WORDS[i]} in -*) ;; *) sub=${COMP_WORDS[i]}; break ;; esac'
        echo '    done'
    fi
    echo '    local words= valued='
    echo '    case $sub in'
    echo "    '') words=\"$(options | words_of)${subs:+ $subs}\" valued='$(options | valued_of)' ;;"
    for sub in $subs; do
        echo "    $sub) words=\"$(options "$sub" | words_of)\" valued='$(options "$sub" | valued_of)' ;;"
    done
    echo '    esac'
    echo '    if [[ -n $valued && $prev == @($valued) ]]; then'
    echo '        COMPREPLY=($(compgen -f -- "$cur"))'
    if [ -n "$subs" ]; then
        echo '    elif [[ $cur == -* || -z $sub ]]; then'
    else
        echo '    elif [[ $cur == -* ]]; then'
    fi
    echo '        COMPREPLY=($(compgen -W "$words" -- "$cur"))'
    echo '    else'
    echo '        COMPREPLY=($(compgen -f -- "$cur"))'
    echo '    fi'
    echo '}'
    echo "complete -o filenames -o bashdefault -F $fn $name"
} >"$bash_out"

# One _arguments spec per option: '(-h --help)'{-h,--help}'[text]' with ':value:_files' when
# the option takes a value.
zsh_specs() {
    options "$@" | while IFS=$'\t' read -r names value text; do
        text=${text//\'/}
        text=${text//[/(}
        text=${text//]/)}
        local arg=''
        [ "$value" = 1 ] && arg=':value:_files'
        if [[ $names == *,* ]]; then
            printf "        '(%s)'{%s}'[%s]%s'\n" "${names//,/ }" "$names" "$text" "$arg"
        else
            printf "        '%s[%s]%s'\n" "$names" "$text" "$arg"
        fi
    done
}
{
    echo "#compdef $name"
    echo "# zsh completion for $name; generated from its --help."
    if [ -n "$subs" ]; then
        echo 'local -a commands'
        echo 'commands=('
        subcommands | while IFS=$'\t' read -r sub text; do
            printf "    '%s:%s'\n" "$sub" "${text//\'/}"
        done
        echo ')'
        echo '_arguments -C \'
        zsh_specs | sed 's/$/ \\/'
        echo "    '1:command:->command' '*::argument:->argument'"
        echo 'case $state in'
        echo "command) _describe -t commands '$name command' commands ;;"
        echo 'argument)'
        echo '    case $words[1] in'
        for sub in $subs; do
            echo "    $sub) _arguments \\"
            zsh_specs "$sub" | sed 's/$/ \\/'
            echo "        '*:file:_files' ;;"
        done
        echo '    esac ;;'
        echo 'esac'
    else
        echo '_arguments \'
        zsh_specs | sed 's/$/ \\/'
        echo "    '*:file:_files'"
    fi
} >"$zsh_out"
