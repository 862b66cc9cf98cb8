local rules = require "game.rules"

GameMain = {}

function GameMain.main()
    rules.Play()
    StartCoroutine(function()
        WaitForSeconds(0.1)
        local broken = nil
        return broken.field
    end)
    FrameEvents.LateUpdate:Add(function()
        if Time.frameCount >= 30 then Application.Quit(3) end
    end, {})
end

return GameMain
