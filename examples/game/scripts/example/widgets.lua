-- The main screen comes alive: the panel's tween group, a node bar, a
-- badge's sprite sheet, an actor following a curve, a text to the native side and its answer, and a
-- trigger the actor runs into. done() is called once all of that is through.
local widgets = {}

local function Child(parent, name)
    local go = SceneObject.Create(name)
    go.transform:SetParent(parent.transform, false)
    return go
end

local function TweenGroup(panel, next)
    local title = LuaHelper.GetChildText(panel.transform, "Title")
    local slide = TweenPosition.Begin(title.gameObject, 0.3, Vector3(0, -20, 0))
    slide.tweenGroup = 1
    local grow = TweenScale.Begin(panel, 0.3, Vector3(1, 1, 1))
    grow.from = Vector3(0.8, 0.8, 1)
    grow.tweenGroup = 1
    local group = panel:AddComponent("TweenGroup")
    group.tweenGroup = 1
    group:Collect()
    group:ResetToBeginning()
    grow:SetOnFinished(function()
        print("example: panel tween group done")
        next()
    end)
    group:PlayForward()
    print("example: tween group of " .. #group.children)
end

local function NodeBar(panel)
    local row = Child(panel, "Stars")
    local bar = row:AddComponent("NodeBar")
    local nodes = {}
    for i = 1, 3 do nodes[i] = Child(row, "Star" .. i) end
    bar.items = nodes
    bar.width = 48
    bar:SetCount(2)
    print("example: node bar shows " .. bar.count .. " of " .. #nodes)
end

-- The panel's template lays out the path and the actor's preset: which
-- curve, how long, how it eases and where it looks.
local function Follow(panel)
    local actor = Util.Child(panel, "Actor")
    local follow = actor:GetComponent("FollowCurve")
    follow:Play(0)
    follow:UpdateCurve(1)
    follow:UpdateCurve(2)
    local p = actor.transform.localPosition
    print(string.format("example: actor followed the curve to (%.0f, %.0f)", p.x, p.y))
    return actor
end

-- The badge's sprite sheet and its frames come from the panel's template;
-- by now it has put one of them on its image.
local function SpriteSheet(panel)
    local image = LuaHelper.GetChildImage(panel.transform, "Badge")
    print("example: sprite sheet shows " .. image.sprite.name)
end

local function Bridge(next)
    local host = SceneObject.Create("bridge")
    host:AddComponent("KWNativeBridge")
    local answered = false
    KWNativeBridge.Init(function(text)
        if answered then return end
        answered = true
        print("example: native side says " .. text)
        next()
    end)
    KWNativeBridge.SendToSdk("hello from the example")
    -- Without a native side nothing answers: go on at once.
    if not KWNativeBridge.Connected() then next() end
end

local function Trigger(panel, actor, next)
    local zone = Child(panel, "Goal")
    local box = zone:AddComponent("BoxCollider")
    box.isTrigger = true
    box.size = Vector3(40, 40, 40)
    zone.transform.position = actor.transform.position + Vector3(100, 0, 0)
    local entered = false
    zone:AddComponent("KWTriggerCallback"):SetOnEnter(function(other)
        if entered then return end
        entered = true
        print("example: trigger entered by " .. other.name)
        -- Heard as a cutscene's sound action would ask for it.
        sendMsg("CUTSCENE_SOUND", "chime")
        next()
    end)
    actor:AddComponent("SphereCollider").radius = 10
    actor:AddComponent("KinematicBody")
    actor.transform.position = zone.transform.position
end

function widgets.Run(panel, done)
    TweenGroup(panel, function()
        NodeBar(panel)
        SpriteSheet(panel)
        local actor = Follow(panel)
        Bridge(function() Trigger(panel, actor, done) end)
    end)
end

-- The sprite shown through a switcher: hidden, then switched to it.
function widgets.ShowSprite(panel, sprite)
    local icon = Child(panel, "Icon")
    icon:AddComponent("UIRect")
    icon:AddComponent("Image")
    local switcher = icon:AddComponent("SpriteSwitcher")
    switcher.sprites = {sprite}
    switcher.nativeSize = true
    switcher:SwitchSprite(-1)
    switcher:SwitchSprite(0)
    print("example: sprite switcher shows " .. LuaHelper.GetChildImage(icon.transform, "").sprite.name)
end

return widgets
