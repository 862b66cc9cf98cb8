-- The version of the game's scripts, printed at every start: a patch that
-- changes it shows which scripts are running.
return { name = "1.0" }
