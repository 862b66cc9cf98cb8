-- The example game's entry: the client calls GameMain.main once the boot has
-- unpacked the resources and loaded the bundle manifest.
local flow = require "example.flow"

GameMain = {}

function GameMain.main()
    print("GameMain.main")
    flow.Start()
end

-- Called by a host application through Main.StartGame.
function GameMain.StartGame()
    print("GameMain.StartGame")
end

return GameMain
