# fish completion for darvctl: the candidates come from darvctl itself
# (`darvctl __complete WORD...`).
function __darvctl_complete
    set -l words (commandline -opc) (commandline -ct)
    set -l out ($words[1] __complete $words[2..-1] 2>/dev/null)
    if test "$out[1]" = __files__
        __fish_complete_path (commandline -ct)
        return
    end
    printf '%s\n' $out
end
complete -c darvctl -f -a '(__darvctl_complete)'
