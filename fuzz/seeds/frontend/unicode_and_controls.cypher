MATCH (中文)	-[:R]−⟩(b)
WHERE b.x = "‮[31m⁦" RETURN ſet, ﬁnish;
# ‮ reversed ⁩
