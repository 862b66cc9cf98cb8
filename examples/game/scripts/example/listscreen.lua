-- A screen of widgets built from scripts: a list of 10,000 entries in a
-- recycling scroll view, three tabs in a toggle group and a carousel of five
-- cards. Close quits the game after printing what the screen saw, which the
-- replayed input file (examples/game/list.input) checks.
--
-- Layout, in pixels from the bottom-left corner of a 1280x720 screen:
--   list     x 40..440,    y 60..660   (entries 380x60, 8 apart)
--   tabs     x 500..830,   y 560..620  (three of 110x60)
--   carousel x 500..1240,  y 200..460
--   close    x 1100..1240, y 40..100
local listscreen = {}

local ENTRIES = 10000

local seen = { bound = {}, binds = 0, tabs = {}, moves = {}, centre = nil }

local function Node(name, parent, x, y, w, h)
    local go = SceneObject.Create(name)
    go.transform:SetParent(parent.transform, false)
    local r = go:AddComponent("UIRect")
    r.anchorMin = Vector2(0, 0)
    r.anchorMax = Vector2(0, 0)
    r.pivot = Vector2(0, 0)
    r.sizeDelta = Vector2(w, h)
    r.anchoredPosition = Vector2(x, y)
    return go, r
end

local function Label(parent, text, w, h)
    local go = Node("Label", parent, 0, 0, w, h)
    local t = go:AddComponent("TextLabel")
    t.text = text
    t.raycastTarget = false
    return t
end

-- entry: the row template (bundle ui/list), whose icon names its sprite of
-- the common atlas; every pooled row is a clone of it and keeps the icon.
local function BuildList(screen, entry)
    local root = Node("List", screen, 40, 60, 400, 600)
    local viewport, vr = Node("Viewport", root, 0, 0, 0, 0)
    vr.anchorMax = Vector2(1, 1)
    vr.pivot = Vector2(0, 1)
    vr.anchoredPosition = Vector2(0, 0)
    viewport:AddComponent("Image").color = Color(0.12, 0.12, 0.16, 1)
    viewport:AddComponent("RectMask2D")
    local content, cr = Node("Content", viewport, 0, 0, 400, 600)
    cr.anchorMin = Vector2(0, 1)
    cr.anchorMax = Vector2(0, 1)
    cr.pivot = Vector2(0, 1)
    cr.anchoredPosition = Vector2(0, 0)

    local item = entry:Instantiate(root.transform)

    local scroll = root:AddComponent("KWScrollRect")
    scroll.content = cr
    scroll.viewport = vr
    scroll.itemTemplate = item
    scroll.itemSpace = Vector2(0, 8)
    scroll.itemNumber = 1
    scroll.createCallback = function(go, slot)
        go:GetComponent("Image").color = Color(0.25, 0.45, 0.75 - slot * 0.02, 1)
    end
    scroll.changeCallback = function(go, index)
        go.transform:Find("Label").gameObject:GetComponent("TextLabel").text = "Entry " .. index
        seen.bound[go.name] = index
        seen.binds = seen.binds + 1
    end
    scroll.onCenter = function(index) seen.centre = index end
    scroll.totalCount = ENTRIES
    scroll:RefreshList()
    print(string.format("example: list of %d entries with %d items", scroll.totalCount, scroll.itemCount))
    return scroll
end

local function BuildTabs(screen)
    local group = Node("Tabs", screen, 500, 560, 330, 60)
    local g = group:AddComponent("SimpleToggleGroup")
    for i = 1, 3 do
        local tab = Node("Tab" .. i, group, (i - 1) * 110, 0, 100, 60)
        local on = Node("On", tab, 0, 0, 100, 60)
        on:AddComponent("Image").color = Color(1, 0.8, 0.2, 1)
        local off = Node("Off", tab, 0, 0, 100, 60)
        off:AddComponent("Image").color = Color(0.4, 0.4, 0.4, 1)
        local t = tab:AddComponent("SimpleToggle")
        t.onImage = on
        t.offImage = off
        t.isOn = i == 1
        t.group = g
        t.OnChange = function(isOn)
            seen.tabs[#seen.tabs + 1] = string.format("tab %d %s", i, isOn and "on" or "off")
        end
    end
end

-- carousel: the carousel's template (bundle ui/list): the row takes the
-- drags on an invisible hit area behind the cards, its curves place, scale
-- and fade them, and each card fades its image and its label.
local function BuildCarousel(screen, carousel)
    local row = carousel:Instantiate(screen.transform)
    row:GetComponent("UIRect").anchoredPosition = Vector2(500, 200)
    local flow = row:GetComponent("UI_Control_ScrollFlow")
    flow.luaFunc = function(moved)
        if moved then seen.moves[#seen.moves + 1] = moved.gameObject.name end
    end
    flow:Refresh()
    return flow
end

local function Show(entry, carousel, onClose)
    local canvas = SceneObject.FindWithTag("Canvas")
    local screen = Node("ListScreen", canvas, 0, 0, 0, 0)
    local sr = screen:GetComponent("UIRect")
    sr.anchorMax = Vector2(1, 1)
    sr.pivot = Vector2(0.5, 0.5)
    sr.anchoredPosition = Vector2(0, 0)
    local scroll = BuildList(screen, entry)
    BuildTabs(screen)
    local flow = BuildCarousel(screen, carousel)

    local close = Node("Close", screen, 1100, 40, 140, 60)
    close:AddComponent("Image").color = Color(0.8, 0.2, 0.2, 1)
    Label(close, "Close", 140, 60)
    close:AddComponent("Button").onClick:AddListener(function()
        -- What the player saw: the indices bound to the items on screen,
        -- top first, the tabs and the carousel's moves.
        local shown = {}
        for slot = 1, scroll.itemCount do
            local index = seen.bound["Entry" .. slot]
            if index then shown[#shown + 1] = index end
        end
        table.sort(shown)
        print(string.format("example: list top %d, centre %s, bound %d times, showing %s", scroll.curTopIndex + 1,
            tostring(seen.centre), seen.binds, table.concat(shown, ",")))
        print("example: tabs " .. (#seen.tabs > 0 and table.concat(seen.tabs, ", ") or "untouched"))
        print(string.format("example: carousel centre %s, moved %s", flow.Current and flow.Current.gameObject.name or "none",
            #seen.moves > 0 and table.concat(seen.moves, ",") or "nothing"))
        onClose()
    end)
end

function listscreen.Show(onClose)
    local bundle = AppConst.GetABName("ui/list") .. AppConst.ResExtName
    AssetBundleManager.LoadAsyncPrefab(bundle, "Entry", function(entry)
        AssetBundleManager.LoadAsyncPrefab(bundle, "Carousel", function(carousel)
            Show(entry, carousel, onClose)
        end)
    end)
end

return listscreen
