-- One pass through what a game does at start: a hot update when a patch
-- server is configured (the environment's KW_PATCH_URL), a screen from a
-- bundle that depends on another, a sprite from the atlas, the loading panel
-- closed, the patch record written and the game rebooted; after the reboot it
-- quits.
local cjson = require "cjson"
local patch = require "example.patch"
local version = require "example.version"
local widgets = require "example.widgets"
local listscreen = require "example.listscreen"
local sound = require "example.sound"
local camerascreen = require "example.camerascreen"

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
    local build, current = patch.CurrentNumbers()
    Tools.WriteAllText(AppConst.PatchRecordFile, cjson.encode({ bid = build, pid = current }))
    Tools.WriteAllText(RebootMarker(), "1")
    EventDispatcher.DispatchEvent(GameEvent.REBOOT_GAME)
end

-- A lit crate from a glTF file, packed into a bundle as a model template
-- (its node, mesh and material), placed on the stage in front of its camera.
local function ShowStage(done)
    AssetBundleManager.LoadAsyncPrefab(Bundle("scene3d"), "Stage", function(stage)
        local root = stage:Instantiate(nil)
        AssetBundleManager.LoadAsyncPrefab(Bundle("scene3d"), "crate", function(model)
            local crate = model:Instantiate(root.transform:Find("Crate"))
            local node = crate.transform:Find("Crate").gameObject
            local mesh = node:GetComponent("MeshFilter").sharedMesh
            local material = node:GetComponent("MeshRenderer").sharedMaterial
            print(string.format("example: %s drawn with %s, %d vertices", mesh.name, material.name,
                mesh.vertexCount))
            done()
        end)
    end)
end

local function ShowSprite(panel)
    AssetBundleManager.LoadAsyncSprite(Bundle("common"), "atlas", "icon_star", function(sprite)
        widgets.ShowSprite(panel, sprite)
        local x, y, w, h = sprite:GetRect()
        print(string.format("example: sprite %s %dx%d of a %dx%d texture", sprite.name, w, h,
            sprite.texture.width, sprite.texture.height))
        panel.transform:Find("Icon").gameObject:GetComponent("Image").sprite = sprite
        EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
        ShowStage(function() AssetBundleManager.AsyncCallBack(Reboot) end)
    end)
end

local function ShowMain()
    EventDispatcher.DispatchEvent(GameEvent.UPDATE_MESSAGE, "loading the main screen")
    sound.StartMusic()
    AssetBundleManager.LoadAsyncPrefab(Bundle("ui/main"), "PanelMain", function(prefab)
        local canvas = SceneObject.FindWithTag("Canvas")
        local panel = prefab:Instantiate(canvas.transform)
        print("example: panel loaded " .. panel.name)
        EventDispatcher.DispatchEvent(GameEvent.UPDATE_PROGRESS, "1")
        widgets.Run(panel, function() ShowSprite(panel) end)
    end)
end

-- The widget screen instead of the usual pass (KW_EXAMPLE_SCREEN=list):
-- it stays until its Close button is pressed.
local function ShowList()
    EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
    listscreen.Show(function()
        print("example: list screen closed, quitting")
        Application.Quit()
    end)
end

function flow.Start()
    print("example: game version " .. version.name)
    if os.getenv("KW_EXAMPLE_SCREEN") == "list" then return ShowList() end
    if os.getenv("KW_EXAMPLE_SCREEN") == "camera" then
        return camerascreen.Show(function()
            print("example: camera screen done, quitting")
            Application.Quit()
        end)
    end
    if Tools.ExistsFile(RebootMarker()) then
        Tools.DeleteFile(RebootMarker())
        print("example: rebooted, quitting")
        Application.Quit()
        return
    end
    local url = os.getenv("KW_PATCH_URL")
    if not url or url == "" then return ShowMain() end
    EventDispatcher.DispatchEvent(GameEvent.UPDATE_MESSAGE, "looking for updates")
    patch.Run(url, function(result, message)
        -- Rebooting: the new scripts start over from GameMain.main.
        if result ~= "rebooting" then ShowMain() end
    end)
end

return flow
