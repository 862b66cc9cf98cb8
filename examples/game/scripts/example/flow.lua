-- One pass through what a game does at start: a screen from a bundle that
-- depends on another, a sprite from the atlas, the loading panel closed, a
-- patch recorded and the game rebooted; after the reboot it quits.
local cjson = require "cjson"

local flow = {}

local function Bundle(folder)
    return AppConst.GetABName(folder) .. AppConst.ResExtName
end

-- Lives in the client's writable folder, so it survives the reboot (a new
-- Lua state) but not the next start.
local function RebootMarker()
    return RuntimeEnv.DataPath .. "example_rebooted"
end

local function Reboot()
    -- The scripts own the patch record; the boot reads it on every start.
    Tools.WriteAllText(AppConst.PatchRecordFile, cjson.encode({ bid = 1, pid = 0 }))
    Tools.WriteAllText(RebootMarker(), "1")
    EventDispatcher.DispatchEvent(GameEvent.REBOOT_GAME)
end

local function ShowSprite()
    AssetBundleManager.LoadAsyncSprite(Bundle("common"), "atlas", "icon_star", function(sprite)
        local x, y, w, h = sprite:GetRect()
        print(string.format("example: sprite %s %dx%d of a %dx%d texture", sprite.name, w, h,
            sprite.texture.width, sprite.texture.height))
        EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
        AssetBundleManager.AsyncCallBack(Reboot)
    end)
end

function flow.Start()
    if Tools.ExistsFile(RebootMarker()) then
        Tools.DeleteFile(RebootMarker())
        print("example: rebooted, quitting")
        Application.Quit()
        return
    end
    EventDispatcher.DispatchEvent(GameEvent.UPDATE_MESSAGE, "loading the main screen")
    AssetBundleManager.LoadAsyncPrefab(Bundle("ui/main"), "PanelMain", function(prefab)
        local canvas = SceneObject.FindWithTag("Canvas")
        local panel = prefab:Instantiate(canvas.transform)
        print("example: panel loaded " .. panel.name)
        EventDispatcher.DispatchEvent(GameEvent.UPDATE_PROGRESS, "1")
        ShowSprite()
    end)
end

return flow
