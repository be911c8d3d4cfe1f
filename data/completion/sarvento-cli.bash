# bash completion for sarvento-cli: commands, their options and the values the options take.

_sarvento_cli()
{
    local cur prev words cword
    _init_completion || return

    # Find the command group and its sub-command, skipping options and their values.
    local i group="" sub="" subidx=0
    # The options that take a value as the next word.
    local valued="|--workdir|--cd|--host|--port|--user|--wait|--protocol|--key|--accept-changed-host-key|--retries|--reply-limit-ms|--data-limit-ms|--web-port|--telnet-port|--site|--regions|--bands|--xml|--dialect|--to|--only|"
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) [[ $valued == *"|${words[i]}|"* ]] && ((i++)) ;;
            *)
                if [[ -z $group ]]; then
                    group=${words[i]}
                elif [[ -z $sub ]]; then
                    sub=${words[i]}
                    subidx=$i
                fi
                ;;
        esac
    done

    # Values of options.
    case $prev in
        --workdir)
            _filedir -d
            return
            ;;
        --xml)
            _filedir xml
            return
            ;;
        --to | --key)
            _filedir
            return
            ;;
        --protocol)
            COMPREPLY=($(compgen -W "ftp sftp" -- "$cur"))
            return
            ;;
        --regions)
            local regions="asia europe atlantic america"
            local prefix=""
            [[ $cur == *,* ]] && prefix=${cur%,*},
            COMPREPLY=($(compgen -P "$prefix" -W "$regions" -- "${cur##*,}"))
            compopt -o nospace
            return
            ;;
        --bands)
            COMPREPLY=($(compgen -W "ku,c ku c none" -- "$cur"))
            return
            ;;
        --dialect)
            COMPREPLY=($(compgen -W "auto default unix netterm netware netpresenz vmsmultinet vmsucx vm vmvps" -- "$cur"))
            return
            ;;
        --host)
            _known_hosts_real -- "$cur"
            return
            ;;
        --cd | --only | --accept-changed-host-key | --port | --user | --wait | --retries | --reply-limit-ms | --data-limit-ms | --web-port | --telnet-port | --site)
            return
            ;;
    esac

    if [[ -z $group ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--workdir --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "settings catalogue xml telnet ssh ftp receiver listparse" -- "$cur"))
        fi
        return
    fi

    local options="" subs=""
    case $group in
        settings)
            subs="get set"
            if [[ -n $sub && $cur != -* ]]; then
                # "settings set NAME VALUE": only the name is completed.
                if [[ $sub == get || $((cword - subidx)) -eq 1 ]]; then
                    COMPREPLY=($(compgen -W "ip log sat bo site fetch_interval_ms retry_delay_ms ftp_reply_limit_ms ftp_data_limit_ms protocol ssh_port ssh_key" -- "$cur"))
                    [[ $sub == get ]] && COMPREPLY+=($(compgen -W "pas" -- "$cur"))
                fi
                return
            fi
            ;;
        catalogue)
            subs="list download add"
            case $sub in
                download) options="--hd --regions --site" ;;
                add) options="--site" ;;
            esac
            ;;
        xml)
            subs="parse check"
            [[ $sub == parse ]] && options="--bands --xml --keep-going"
            [[ $sub == check && $cur != -* ]] && _filedir
            ;;
        telnet)
            options="--host --port --user --wait"
            sub=none
            ;;
        ssh)
            options="--host --port --user --key --accept-new-host-key --accept-changed-host-key"
            sub=none
            ;;
        ftp)
            options="--protocol --host --port --user --passive --cd --retries --reply-limit-ms --data-limit-ms --no-cache -v"
            options+=" --key --accept-new-host-key --accept-changed-host-key" # with --protocol sftp
            subs="pwd mkdir rmdir rm chmod ls get put"
            case $sub in
                get | put)
                    [[ $cur != -* ]] && _filedir
                    ;;
            esac
            ;;
        receiver)
            options="--protocol --host --port --user --key --accept-new-host-key --accept-changed-host-key --web-port -v"
            subs="get-xml put-xml about backup restore"
            case $sub in
                get-xml) options+=" --xml" ;;
                backup) options+=" --to" ;;
                restore)
                    options+=" --only --dry-run --reload"
                    [[ $cur != -* ]] && _filedir
                    ;;
                put-xml) options+=" --xml --force --both --reload --restart --telnet-port" ;;
            esac
            ;;
        listparse)
            options="--dialect"
            sub=none
            ;;
        *)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY+=($(compgen -W "$options --help" -- "$cur"))
    elif [[ -z $sub && -n $subs ]]; then
        COMPREPLY+=($(compgen -W "$subs" -- "$cur"))
    fi
} &&
    complete -F _sarvento_cli sarvento-cli
