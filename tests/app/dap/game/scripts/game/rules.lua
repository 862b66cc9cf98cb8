local rules = {}

function rules.Score(board)
    local total = { count = 0, name = "score" }
    local holder = SceneObject.Find("Main")
    for i = 1, #board do
        total.count = total.count + board[i]
    end
    return total, holder
end

function rules.Play()
    local result = rules.Score({ 1, 2, 3 })
    print("score " .. result.count)
    return result.count
end

return rules
