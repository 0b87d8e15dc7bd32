# PowerShell completion of tranchette-split. Made from cli/option_table.cpp by tranchette-split-reference: edit the table, not this file.
# Load it in a session, or from $PROFILE: . 'C:\Program Files\Tranchette\tranchette-split-completion.ps1'
Register-ArgumentCompleter -Native -CommandName 'tranchette-split', 'tranchette-split.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    # Each option: its name, a few words, the values it takes (none: any, or no value).
    $options = @(
        ,@('-h', 'print the help and exit', @())
        ,@('--help', 'print the help and exit', @())
        ,@('--size', 'entries per segment file', @())
        ,@('--path', 'cut the array this JSON Pointer names', @())
        ,@('--max-bytes', 'largest size of a segment file', @())
        ,@('--format', 'the segment files'' format', @('json', 'jsonl'))
        ,@('--input-format', 'how INPUT is read', @('json', 'jsonl'))
        ,@('--name', 'the segment files'' base name', @())
        ,@('--jobs', 'threads that check the input and write the segment files', @())
        ,@('--compress', 'compress each segment file', @())
        ,@('--dry-run', 'print the plan, write nothing', @())
        ,@('--replace', 'remove the older segment files', @())
        ,@('-q', 'print nothing but errors', @())
        ,@('--quiet', 'print nothing but errors', @())
        ,@('--version', 'print the version and exit', @())
    )
    $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition })
    $previous = if ($before.Count -gt 1) { $before[-1].ToString() } else { '' }
    foreach ($option in $options) {
        if ($option[0] -ceq $previous -and $option[2].Count -gt 0) {
            $option[2] | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
                [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
            }
            return
        }
    }
    if ($wordToComplete -like '-*') {
        $options | Where-Object { $_[0] -like "$wordToComplete*" } | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new($_[0], $_[0], 'ParameterName', $_[1])
        }
    }
    # Otherwise nothing: PowerShell offers the paths, for INPUT and OUTPUT_DIR.
}
