MATCH (n:Person {name: 'Alice', age: 42})-[r:KNOWS*1..3]->(m) WHERE m.score >= 1.5e3 AND n.id <> 0x1F RETURN n.name, count(m) AS c; // tail
CREATE (a:City {name: "Z\u00fcrich", tags: ['lake', 'alps']});
UNWIND range(0, 99) AS i WITH i WHERE i % 7 = 0 RETURN collect(i)[..3], `odd ``name```;
