-- The main script of the boot tests: records what it saw when the boot
-- started it, and ends the loading view as a game does.
GameMain = {mainRuns = 0}

function GameMain.main()
  if FAIL_MAIN then error("asked to fail") end
  GameMain.mainRuns = GameMain.mainRuns + 1
  GameMain.initialize = LuaBehaviour.initialize
  GameMain.patchDataPath = RuntimeEnv.PatchDataPath
  EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
end

function GameMain.StartGame()
  GameMain.startedByHost = true
end

function GameMain.reboot()
  EventDispatcher.DispatchEvent(GameEvent.REBOOT_GAME)
end
